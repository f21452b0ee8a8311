#!/usr/bin/env bash
# Builds Thumbdeck (installing what is missing) and opens its window. Needs a graphical
# desktop session or DISPLAY.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
exec "$here/build/bin/thumbdeck"
