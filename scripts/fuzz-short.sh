#!/usr/bin/env bash
# Runs each libFuzzer target of fuzz/ for a short while (default 30 s each).
#
#   scripts/fuzz-short.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build-fuzz) must have been configured with clang and -DTHUMBDECK_FUZZ=ON
# (see fuzz/CMakeLists.txt); the targets are built if needed. Each target keeps its working
# corpus in fuzz/corpus-<target>/ (ignored by git), seeded from tests/formats/corpus. Exits
# non-zero when a target finds a crash, a sanitizer report or a failed property; the reproducer
# is left in the build directory as crash-*, leak-* or timeout-*.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-fuzz}"
seconds="${2:-30}"
targets=(plan_claude_fuzz plan_gemini_fuzz plan_codex_fuzz removal_fuzz)

ninja -C "$build" "${targets[@]}"

seed() {  # seed TARGET: fills the target's corpus from the test corpus when it is empty
  local target="$1" dir="$here/fuzz/corpus-$1" corpus="$here/tests/formats/corpus"
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir")" ] && return
  case "$target" in
    plan_claude_fuzz) cp "$corpus"/claude/* "$dir"/ ;;
    plan_gemini_fuzz) cp "$corpus"/gemini/* "$dir"/ ;;
    plan_codex_fuzz) cp "$corpus"/codex/* "$dir"/ ;;
    removal_fuzz)
      local profile=0 tool file
      for tool in claude gemini codex; do
        for file in "$corpus/$tool"/*; do
          { printf "\\$(printf '%03o' "$profile")"; cat "$file"; } > "$dir/$tool-$(basename "$file")"
        done
        profile=$((profile + 1))
      done ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  seed "$target"
  dict="$here/fuzz/toml.dict"
  [[ "$target" == plan_claude_fuzz || "$target" == plan_gemini_fuzz ]] && dict="$here/fuzz/json.dict"
  echo "== $target: ${seconds}s"
  log="$build/$target.log"
  result=0
  (cd "$build" && "./bin/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -dict="$dict" -print_final_stats=1 "$here/fuzz/corpus-$target") \
    > "$log" 2>&1 || result=$?
  grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|property failed|SUMMARY)' "$log" || true
  if [ "$result" -ne 0 ]; then
    echo "!! $target failed (exit $result); see $log"
    status=1
  fi
done
exit "$status"
