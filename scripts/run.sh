#!/usr/bin/env bash
# Sets up, builds and runs the music disk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
if [ -x build/bin/velmora ]; then
  echo "run: build/bin/velmora $*"
  exec build/bin/velmora "$@"
fi
echo "run: the playlist through the player on the virtual ESFM card (build/bin/opmtool play)"
exec build/bin/opmtool play "$@"
