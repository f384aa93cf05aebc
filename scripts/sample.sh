#!/usr/bin/env bash
# Set-up, build, the report of the bundled sample part and the text quenlo
# reads in the bundled sample image.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" >/dev/null
echo "== plankor samples/l_bracket.step"
"$root/build/plankor" "$root/samples/l_bracket.step"
if [ -x "$root/build/ocr/quenlo" ] && [ -f "$root/samples/two_lines.png" ]; then
  echo "== quenlo samples/two_lines.png"
  json=$("$root/build/ocr/quenlo" "$root/samples/two_lines.png")
  printf '%s\n' "$json"
  # The recognised lines themselves: the "text" member, its \n escapes as
  # line breaks.
  text=$(printf '%s' "$json" | sed -n 's/^{"text":"\(.*\)","labels":.*$/\1/p')
  echo "-- text read:"
  printf '%s\n' "$text" | sed 's/\\n/\n/g; s/\\"/"/g; s/\\\\/\\/g'
fi
