#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# The fuzz tree builds only the fuzz targets; they run side by side, one per core.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz
fuzz_seconds=${VELMORA_FUZZ_SECONDS:-10}
printf '%s\n' build-fuzz/bin/*_fuzz | xargs -P "$(nproc)" -I{} scripts/fuzz_one.sh {} "$fuzz_seconds" ||
  { echo "fuzz: a target failed"; exit 1; }
echo "all tests passed"
