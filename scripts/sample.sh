#!/usr/bin/env bash
# Set-up, build, and the report of the bundled sample part.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" >/dev/null
"$root/build/plankor" "$root/samples/l_bracket.step"
if [ -x "$root/build/ocr/quenlo" ] && [ -f "$root/samples/two_lines.png" ]; then
  "$root/build/ocr/quenlo" "$root/samples/two_lines.png"
  echo
fi
