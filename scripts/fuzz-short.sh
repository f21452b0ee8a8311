#!/usr/bin/env bash
# Runs every libFuzzer target of fuzz/ for a short while (default 30 s each) and prints a summary.
#
#   scripts/fuzz-short.sh [--merge] [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build-fuzz) is configured with clang and -DTHUMBDECK_FUZZ=ON when it has not
# been configured yet (fuzz targets only: no page, tests or benchmarks), and the targets are built
# if needed. The targets are those fuzz/CMakeLists.txt lists (BUILD_DIR/fuzz-targets.txt).
#
# Each target starts from its seed corpus in fuzz/corpus/TARGET/ (kept in git, small) and writes
# what it finds to BUILD_DIR/fuzz-corpus/TARGET/. With --merge, the seeds are rebuilt from the
# seeds and that working corpus, keeping the inputs that reach new code (libFuzzer's -merge=1 on
# edge coverage), so later runs start where this one stopped; commit them.
#
# Exits non-zero when a target finds a crash, a sanitizer report, a timeout, a memory blow-up or a
# failed property; the reproducer is left in BUILD_DIR as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
merge=0
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
fi
build="${1:-$here/build-fuzz}"
seconds="${2:-30}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTHUMBDECK_FUZZ=ON -DTHUMBDECK_UI=OFF -DTHUMBDECK_TESTS=OFF -DTHUMBDECK_BENCH=OFF >/dev/null
fi
ninja -C "$build" build.ninja >/dev/null  # reconfigures when a CMakeLists.txt changed
manifest="$build/fuzz-targets.txt"
[ -f "$manifest" ] || { echo "no $manifest: is $build configured with -DTHUMBDECK_FUZZ=ON?"; exit 1; }
targets=()
dicts=()
while read -r target dict; do
  [ -n "$target" ] || continue
  targets+=("$target")
  dicts+=("$dict")
done <"$manifest"

ninja -C "$build" "${targets[@]}"

status=0
summary=()
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  seeds="$here/fuzz/corpus/$target"
  work="$build/fuzz-corpus/$target"
  mkdir -p "$seeds" "$work"
  options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1)
  [ "${dicts[$i]}" = none ] || options+=(-dict="$here/fuzz/${dicts[$i]}")
  log="$build/$target.log"
  echo "== $target: ${seconds}s"
  result=0
  (cd "$build" && "./bin/$target" "${options[@]}" "$work" "$seeds") >"$log" 2>&1 || result=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|==[0-9]+==ERROR|property failed|SUMMARY)' "$log" || true
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  if [ "$result" -ne 0 ]; then
    summary+=("FAIL  $target (exit $result, ${runs:-?} runs); see $log")
    status=1
    continue
  fi
  summary+=("ok    $target (${runs:-?} runs)")
  if [ "$merge" -eq 1 ]; then
    # Edge coverage only (no hit counts), so the seeds stay a few hundred small files.
    fresh="$build/fuzz-merge/$target"
    rm -rf "$fresh"
    mkdir -p "$fresh"
    (cd "$build" && "./bin/$target" -merge=1 -use_counters=0 -max_len=4096 "$fresh" "$seeds" \
      "$work") >"$log.merge" 2>&1
    rm -rf "$seeds"
    mv "$fresh" "$seeds"
  fi
done

echo "== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit "$status"
