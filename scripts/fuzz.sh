#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) into build-fuzz,
# writes their seed corpora and runs every target for a short fixed time (the
# others together, the STEP path alone after them). A crash, leak, timeout or
# out-of-memory of any target fails.
#
#     scripts/fuzz.sh [seconds-per-target] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
build=${2:-$root/build-fuzz}
targets=(step_prepare dxf pdf json report cross step)

echo "== fuzz build"
bash "$root/scripts/build.sh" "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPLANKOR_FUZZ=ON -DPLANKOR_BUILD_TESTS=OFF -DPLANKOR_BUILD_OCR=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d /tmp/plankor-fuzz-run-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The shared real parts join the STEP seeds when they are there.
"$build/fuzz/make_seeds" "$work/seeds" "${PLANKOR_TEST_DATA:-$root/../shared/data}" >/dev/null

# The STEP path's target runs alone after the others: its inputs are whole
# parts through the kernel, and its 10 s bound per input is meant for a machine
# it does not share with six other fuzzers.
together=(step_prepare dxf pdf json report cross)
alone=(step)
echo "== fuzzing ${#targets[@]} targets for ${secs} s each"
declare -A pids
# A contained kernel fault leaks the memory of the frames it jumps over, so the
# STEP path's target does not look for leaks (the sanitized tests do).
# Both STEP targets take the dictionary of STEP tokens, the DXF reader's the
# dictionary of DXF tokens.
declare -A extra=([step]="-detect_leaks=0 -dict=$root/fuzz/step.dict"
                  [step_prepare]="-dict=$root/fuzz/step.dict"
                  [dxf]="-dict=$root/fuzz/dxf.dict")
start() {
  local t=$1
  mkdir -p "$work/corpus/$t" "$build/fuzz-artifacts/$t"
  "$build/fuzz/fuzz_$t" "$work/corpus/$t" "$work/seeds/$t" ${extra[$t]:-} \
    -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -error_exitcode=77 \
    -timeout_exitcode=78 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t/" >"$work/$t.log" 2>&1 &
  pids[$t]=$!
}
failed=0
finish() {
  local t=$1
  if wait "${pids[$t]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    echo "fuzz_$t: ok, ${runs:-?} runs"
  else
    echo "fuzz_$t: FAILED (artifacts in $build/fuzz-artifacts/$t)"
    tail -n 60 "$work/$t.log"
    failed=1
  fi
}
for t in "${together[@]}"; do start "$t"; done
for t in "${together[@]}"; do finish "$t"; done
for t in "${alone[@]}"; do
  start "$t"
  finish "$t"
done
exit $failed
