#!/usr/bin/env bash
# Builds the Debian package of Thumbdeck into build/package/ (installing what is missing first).
# Install it with: sudo apt install ./build/package/thumbdeck_*.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" "$@"
cpack --config "$here/build/CPackConfig.cmake" -B "$here/build/package"
ls "$here"/build/package/thumbdeck_*.deb
