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
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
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

# The page loads its fonts and first poll within a second; the theme settles in 500 ms.
sleep 4
import -window "$window" "$out"
echo "screenshot: $out"
