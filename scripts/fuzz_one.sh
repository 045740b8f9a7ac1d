#!/usr/bin/env bash
# Runs one libFuzzer target for a while from its seeds: fuzz_one.sh TARGET SECONDS.
# Prints the end of its log and fails when the target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=$2
name=$(basename "$target")
corpus=tests/fuzz/corpus/${name%_fuzz}
work=$(mktemp -d)
seeds=()
[ -d "$corpus" ] && seeds=("$corpus")
echo "fuzz: $name for ${seconds}s"
if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" "${seeds[@]}" >"$work.log" 2>&1; then
  tail -50 "$work.log"
  echo "fuzz: $name failed"
  rm -rf "$work"
  exit 1
fi
rm -rf "$work" "$work.log"
