#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test suite: the C++ suites,
# the page's lint and unit tests, the browser tests and the window tests (each test that
# needs a display starts its own private Xvfb).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
mkdir -p "$here/build/test-artifacts"
cd "$here/build"
ctest --output-on-failure --timeout 600 "$@"
