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
# Every suite runs once and a failure fails the run, except the suites labelled "retry", which
# may run once more, each for a named reason:
#   stt_audio_end_to_end, stt_neural_end_to_end, stt_stop_while_starting
#                         real audio through a private PulseAudio server: on a loaded machine
#                         the server can drop the start of a recording
# (a retried pass is listed by ctest).
status=0
ctest --output-on-failure --timeout 600 -LE retry "$@" || status=$?
ctest --output-on-failure --timeout 600 -L retry --repeat until-pass:2 "$@" || status=$?
exit "$status"
