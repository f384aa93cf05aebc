#!/usr/bin/env bash
# Installs what plankor and quenlo need to build and test on Debian 12 (as root).
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libocct-data-exchange-dev libocct-modeling-algorithms-dev
  libocct-modeling-data-dev libocct-foundation-dev
  zlib1g-dev libre2-dev libgtest-dev googletest time
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
