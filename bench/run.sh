#!/usr/bin/env bash
# Median wall time of a whole plankor report against a bare kernel import of
# the same STEP file, for every generated part and the real parts.
# Usage: bench/run.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
data=$(cd "$root/.." && pwd)/shared/data/real
parts=$(mktemp -d)
trap 'rm -rf "$parts"' EXIT
"$build/tests/fixtures/make_fixtures" "$parts" >/dev/null

median_ms() {  # command... -> median wall milliseconds over $runs runs
  local times=() i s e
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    times+=($(((e - s) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

printf '%-40s %12s %12s %8s\n' part plankor_ms import_ms ratio
for f in "$parts"/*.step "$data"/*.STEP; do
  [ -f "$f" ] || continue
  p=$(median_ms "$build/plankor" "$f")
  b=$(median_ms "$build/bench/bare_import" "$f")
  printf '%-40s %12s %12s %8s\n' "$(basename "$f")" "$p" "$b" \
    "$(awk -v p="$p" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", p / b; else print "-" }')"
done
