#!/usr/bin/env bash
# Whole plankor reports against a bare kernel import and mesh of the same
# STEP file: median wall time and peak memory over several runs, for every
# generated part, the real parts (also with their DXF blanks) and parts that
# show how the work grows (perforated plates, a 30-bend staircase), then the
# time of the analysis's and flat build's own stages against the face count.
# The real parts are read from $PLANKOR_TEST_DATA/real, else from
# ../shared/data/real beside the project; without them only the generated
# parts are measured. It also times four reports on four threads at once
# against the same four one after another.
# Usage: bench/run.sh [build-dir] [runs]      (needs GNU time: /usr/bin/time)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
data=${PLANKOR_TEST_DATA:-$(cd "$root/.." && pwd)/shared/data}/real
real=()
for f in "$data"/*.STEP; do [ -f "$f" ] && real+=("$f"); done
if [ ${#real[@]} -eq 0 ]; then
  echo "real parts not found in $data; measuring the generated parts only"
fi
parts=$(mktemp -d)
trap 'rm -rf "$parts"' EXIT
"$build/tests/fixtures/make_fixtures" "$parts" >/dev/null
"$build/tests/fixtures/make_fixtures" --scaling "$parts" >/dev/null

# median wall seconds and median peak KB of a command over $runs runs
measure() {
  local i out walls=() mems=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$parts/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || true
    out=$(tail -n 1 "$parts/time.txt")
    walls+=("${out% *}")
    mems+=("${out#* }")
  done
  printf '%s %s\n' \
    "$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$(printf '%s\n' "${mems[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-34s %9s %9s %9s %9s %9s %9s %7s %7s %7s\n' part report_s dxf_s bare_s \
  report_MB dxf_MB bare_MB t_ratio dxf_rat mem_rat
row() {  # step [dxf]
  local step=$1 dxf=${2:-} rw rm dw=- dm=- bw bm
  read -r rw rm < <(measure "$build/plankor" "$step")
  if [ -n "$dxf" ]; then read -r dw dm < <(measure "$build/plankor" "$step" "$dxf"); fi
  read -r bw bm < <(measure "$build/bench/bare_import" "$step")
  printf '%-34s %9s %9s %9s %9s %9s %9s %7s %7s %7s\n' "$(basename "$step")" "$rw" "$dw" "$bw" \
    "$((rm / 1024))" "$([ "$dm" = - ] && echo - || echo $((dm / 1024)))" "$((bm / 1024))" \
    "$(ratio "$rw" "$bw")" "$([ "$dw" = - ] && echo - || ratio "$dw" "$bw")" "$(ratio "$rm" "$bm")"
}
for f in "$parts"/*.step; do row "$f"; done
for f in ${real[@]+"${real[@]}"}; do
  if [ -f "${f%.STEP}.DXF" ]; then row "$f" "${f%.STEP}.DXF"; else row "$f"; fi
done

# How a whole report grows with the holes of a perforated plate: from 400 to
# 1600 holes (four times the holes; linear growth is 4 x).
read -r w400 m400 < <(measure "$build/plankor" "$parts/plate_400_holes.step")
read -r w1600 m1600 < <(measure "$build/plankor" "$parts/plate_1600_holes.step")
printf '\nperforated plate 400 -> 1600 holes: report %s s -> %s s (%s x), peak %s MB -> %s MB\n' \
  "$w400" "$w1600" "$(ratio "$w1600" "$w400")" "$((m400 / 1024))" "$((m1600 / 1024))"

# Four reports of four different parts on four threads at once against the
# same four calls one after another, in one process: the real parts when all
# four are there, otherwise generated ones.
four=()
for name in MMP.00.00.00.003_Side_panel MMP.01.00.00.001_Cover \
  MMP.03.00.00.001_Wheel_bracket_outer MMP.05.00.00.001_Support; do
  [ -f "$data/$name.STEP" ] && four+=("$data/$name.STEP")
done
if [ ${#four[@]} -ne 4 ]; then
  four=("$parts/plate_100_holes.step" "$parts/staircase_30_bends.step" "$parts/u_channel.step"
    "$parts/open_tray.step")
fi
echo
"$build/bench/parallel_reports" --runs "$runs" "${four[@]}"

# The analysis's and the flat build's own stages (no read, no mesh) against
# the number of faces: the per-face figure stays flat when they grow linearly.
echo
"$build/bench/stage_times" "$parts"/plate_*_holes.step "$parts"/staircase_*.step \
  "$parts"/l_bracket.step ${real[@]+"${real[@]}"}
