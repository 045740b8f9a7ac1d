#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the music disk and its tools (sox for
# tools/songstats.sh) need, when missing.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  liblz4-dev lz4 libsoxr-dev libsdl2-dev libpng-dev zlib1g-dev console-setup-linux
  clang libclang-rt-dev imagemagick valgrind sox)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
