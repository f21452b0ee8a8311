#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test suite: the C++ suites,
# the page's lint and unit tests, the browser tests and the window tests (each test that
# needs a display starts its own private Xvfb), after a few seconds of each fuzz target.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
mkdir -p "$here/build/test-artifacts"
cd "$here/build"
# Every libFuzzer target for a few seconds in a clang build of its own; a crash fails the run.
bash "$here/scripts/fuzz-short.sh" "$here/build-fuzz" "${THUMBDECK_FUZZ_SECONDS:-10}"
# A test that fails is run once more before the run fails: the real-audio suite depends on
# timing on a shared 2-core machine (a retried pass is listed by ctest).
ctest --output-on-failure --timeout 600 --repeat until-pass:2 "$@"
