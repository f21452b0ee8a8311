#!/bin/sh
# The shipped page inside the real WebKitGTK window: starts a private Xvfb and the program with a
# temporary HOME, waits for its window, then takes pictures of the window until the page has
# painted, keeps that picture and closes the program. Fails when the page never paints: a window
# that stays blank (GTK's light background or the view's plain dark one) or shows a light error
# page. Painted means the page's own look: dark on average, blue before red (its gradient), and
# more than a few hundred colours (text and icons, not a flat fill).
# Usage: window_screenshot.sh THUMBDECK_BINARY OUTPUT_PNG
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

# GTK draws with GL: read the screen, not the window's own drawable, and cut the window out.
eval "$(xdotool getwindowgeometry --shell "$window")"
painted=
look=
deadline=$(($(date +%s) + ${THUMBDECK_PAINT_SECONDS:-120}))
while [ "$(date +%s)" -lt "$deadline" ]; do
  kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$home/err.log" >&2; exit 1; }
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
  look=$(convert "$out" -format '%k %[fx:mean] %[fx:mean.r] %[fx:mean.b]' info:)
  if awk -v l="$look" 'BEGIN { split(l, v, " "); exit !(v[1] >= 300 && v[2] < 0.35 && v[4] > v[3]) }'; then
    painted=1
    break
  fi
  sleep 1
done
if [ -z "$painted" ]; then
  echo "the page did not paint (colours, mean, red, blue of the last picture: $look)" >&2
  cat "$home/err.log" >&2
  exit 1
fi
echo "screenshot: $out"
cleanup
trap - EXIT INT TERM
exit 0
