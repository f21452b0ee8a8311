#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks it as a user's machine would
# see it: the files it installs, the desktop entry and AppStream metadata, lintian, and the
# installed program starting from a throwaway root (no source tree, no build tree) under a
# private Xvfb with its window, its icon and a painted page.
#
# Usage: package_test.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  set +e
  # The app runs in its own process group (with its D-Bus session and web processes).
  [ -n "$app_pid" ] && kill -- "-$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== package"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb="$(ls "$work"/out/thumbdeck_*.deb)"
mkdir -p "$build/test-artifacts"
cp "$deb" "$build/test-artifacts/"
echo "built $(basename "$deb")"

echo "== contents"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
app_id=dev.thumbdeck.Thumbdeck
expected=(
  /usr/bin/thumbdeck
  /usr/bin/thumbdeck-plan
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/icons/hicolor/32x32/apps/$app_id.png"
  "/usr/share/icons/hicolor/128x128/apps/$app_id.png"
  "/usr/share/icons/hicolor/256x256/apps/$app_id.png"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  /usr/share/doc/thumbdeck/copyright
  /usr/share/doc/thumbdeck/changelog.Debian.gz
  /usr/lib/thumbdeck/web-extensions/thumbdeck-controller-reader.so
  /usr/lib/udev/rules.d/70-thumbdeck-uinput.rules
  /usr/lib/modules-load.d/thumbdeck-uinput.conf
)
[ -x "$build/bin/thumbdeck-stt" ] && expected+=(/usr/bin/thumbdeck-stt)
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/contents" || fail "the package lacks $f"
done
if grep -q 'thumbdeck-devhost' "$work/contents"; then fail "the dev host must stay out of the package"; fi
dpkg-deb --field "$deb" Depends | tee "$work/depends"
for dep in libgtk-4 libwebkitgtk-6.0 libsdl2 hicolor-icon-theme; do
  grep -q "$dep" "$work/depends" || fail "Depends lacks $dep"
done

echo "== metadata"
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "metainfo"; }
cat "$work/appstream.log"

echo "== lintian"
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.log" ||
  fail "lintian reports errors"

echo "== the installed app starts from its install location"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 1 100); do
  display_number="$(head -1 "$work/display" 2>/dev/null || true)"
  [ -n "$display_number" ] && break
  sleep 0.1
done
[ -n "$display_number" ] || fail "Xvfb did not start"
export DISPLAY=":$display_number"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_DIRS=/nonexistent  # the icon must come from the install tree, not the system's
mkdir -p "$HOME"
(cd / && exec setsid dbus-run-session -- "$root/usr/bin/thumbdeck") >"$work/app.log" 2>&1 </dev/null &
app_pid=$!

window=""
for _ in $(seq 1 100); do
  # GTK also names a hidden leader window "Thumbdeck"; the toplevel is the one with a class.
  for candidate in $(xdotool search --name '^Thumbdeck$' 2>/dev/null || true); do
    if xprop -id "$candidate" WM_CLASS 2>/dev/null | grep -q '"thumbdeck"'; then
      window="$candidate"
    fi
  done
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the installed app exited"; }
  sleep 0.2
done
[ -n "$window" ] || { cat "$work/app.log"; fail "no Thumbdeck window appeared"; }

icon_words="$(xprop -id "$window" -notype 32c _NET_WM_ICON 2>/dev/null | tr ',' '\n' | wc -l)"
[ "$icon_words" -gt 64 ] || fail "the window has no icon (_NET_WM_ICON holds $icon_words words)"
echo "window $window has an icon ($icon_words words)"

shot="$build/test-artifacts/package-installed-window.png"
colours=0
# The document's dark gradient alone has a few hundred colours; text and the controller drawing
# bring thousands.
for _ in $(seq 1 150); do
  import -display "$DISPLAY" -window "$window" "$shot" 2>/dev/null || true
  colours="$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)"
  [ "$colours" -gt 2000 ] && break
  sleep 0.2
done
[ "$colours" -gt 2000 ] || fail "the page did not paint ($colours colours)"
echo "page painted ($colours colours); screenshot $shot"

# The page's web process reads the controller through the installed extension.
reader="$root/usr/lib/thumbdeck/web-extensions/thumbdeck-controller-reader.so"
loaded="$(grep -lsF "$reader" /proc/[0-9]*/maps || true)"  # processes come and go meanwhile
[ -n "$loaded" ] || fail "no web process loaded $reader"
echo "the web process loaded the controller reader"
echo "1 passed, 0 failed"
