#!/usr/bin/env bash
# Builds both presets and runs the whole test suite on each, then checks every source with
# clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
cmake --preset tidy >/dev/null
cmake --build --preset tidy -j "$jobs"
