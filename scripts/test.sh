#!/usr/bin/env bash
# Set-up, then every test twice: a normal build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer on the project's own code;
# last, a short run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/setup.sh"

echo "== normal build"
bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build"
bash "$root/scripts/build.sh" "$root/build-asan" -DPLANKOR_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs")

echo "== fuzz targets"
bash "$root/scripts/fuzz.sh" 20 "$root/build-fuzz"
