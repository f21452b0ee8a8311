#!/bin/sh
# The shipped page inside the real WebKitGTK window: starts a private Xvfb and the program with a
# temporary HOME, waits for its window, lets the page render, saves a picture of the window and
# closes it. Usage: window_screenshot.sh THUMBDECK_BINARY OUTPUT_PNG
set -eu
bin=$1
out=$2
mkdir -p "$(dirname "$out")"
home=$(mktemp -d)
fdfile=$(mktemp)
cleanup() {
  if [ -n "${app:-}" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  if [ -n "${xvfb:-}" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  app=
  xvfb=
  rm -rf "$home" "$fdfile"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$fdfile")"
export DISPLAY

HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache "$bin" >"$home/out.log" 2>"$home/err.log" &
app=$!

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Thumbdeck$' 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { cat "$home/err.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no Thumbdeck window appeared" >&2; cat "$home/err.log" >&2; exit 1; }

# The page loads its fonts and first poll within a second and the theme settles in 500 ms;
# a loaded machine takes longer.
sleep "${THUMBDECK_SETTLE_SECONDS:-8}"
kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$home/err.log" >&2; exit 1; }
# GTK draws with GL: read the screen, not the window's own drawable, and cut the window out.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "screenshot: $out"
cleanup
trap - EXIT INT TERM
exit 0
