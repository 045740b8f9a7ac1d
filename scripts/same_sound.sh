#!/usr/bin/env bash
# Shows that this tree sounds exactly like an earlier commit: every song of a build and the
# whole playlist are rendered with this tree's opmtool and with one built from REF, and the
# WAV files are compared byte for byte.
#
#   scripts/same_sound.sh [--build DIR] [--seconds S] [REF]
#
# REF defaults to the merge base of HEAD and main. The earlier opmtool is built once per
# commit in ${TMPDIR:-/tmp}/velmora-same-sound/<commit>/ and kept for later runs. Both sides
# play the modules of DIR (build/ by default, built beforehand), so only the programs
# differ. The playlist renders S seconds (1800 by default: every song of it). What is
# compared is the card's raw output (--raw, where a tool has it: older ones have no
# line-out stage), so the chip is what is judged. The chip's reference checkpoints are
# checked by the test suite itself (test_esfm). Exit status 0 when everything is
# identical, 1 when a render differs, 2 when nothing could be compared.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
seconds=1800
ref=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "${2:?--build needs a directory}" && pwd); shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "same_sound: unknown option $1" >&2; exit 2 ;;
    *) ref=$1; shift ;;
  esac
done
[ -n "$ref" ] || ref=$(git -C "$root" merge-base HEAD main)
commit=$(git -C "$root" rev-parse --verify "$ref^{commit}")

new_tool=$build/bin/opmtool
tunes=("$build"/data/tunes/*.lz4)
if [ ! -x "$new_tool" ] || [ ! -e "${tunes[0]}" ]; then
  echo "same_sound: no opmtool or no modules in $build (build it first)" >&2
  exit 2
fi

cache=${TMPDIR:-/tmp}/velmora-same-sound/$commit
old_tool=$cache/build/bin/opmtool
if [ ! -x "$old_tool" ]; then
  echo "same_sound: building opmtool of ${commit:0:12} in $cache"
  rm -rf "$cache"
  mkdir -p "$cache/src"
  git -C "$root" archive "$commit" | tar -x -C "$cache/src"
  cmake -S "$cache/src" -B "$cache/build" -G Ninja -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$cache/build" --target opmtool -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One job per line: side, name, command. Both sides run side by side.
jobs=$work/jobs
: >"$jobs"
for side in old new; do
  tool=$old_tool
  [ "$side" = new ] && tool=$new_tool
  raw=
  usage=$("$tool" 2>&1 || true)
  case "$usage" in *--raw*) raw=--raw ;; esac
  mkdir -p "$work/$side"
  for tune in "${tunes[@]}"; do
    name=$(basename "$tune" .lz4)
    echo "$tool render $tune $work/$side/$name.wav $raw" >>"$jobs"
  done
  echo "env VELMORA_HOST=data=$build/data $tool play $raw --mode 2 --wav $work/$side/playlist.wav --seconds $seconds" >>"$jobs"
done
if ! xargs -P "$(nproc)" -I{} sh -c '{} >/dev/null' <"$jobs"; then
  echo "same_sound: a render failed" >&2
  exit 2
fi

differ=0
for wav in "$work"/new/*.wav; do
  name=$(basename "$wav" .wav)
  if cmp -s "$wav" "$work/old/$name.wav"; then
    printf '%-12s identical  %s\n' "$name" "$(sha256sum <"$wav" | cut -c1-16)"
  else
    printf '%-12s DIFFERS\n' "$name"
    differ=1
  fi
done
if [ "$differ" -eq 0 ]; then
  echo "same_sound: every render is identical to ${commit:0:12}"
else
  echo "same_sound: renders differ from ${commit:0:12}"
fi
exit "$differ"
