#!/usr/bin/env bash
# Builds both presets and runs the whole test suite on each, then checks every source with
# clang-tidy. The web page is built first, for the web test (with emscripten, or in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if command -v em++ >/dev/null || [ "${CI:-}" = true ]; then
  cmake --preset web >/dev/null
  cmake --build --preset web -j "$jobs"
fi
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
cmake --preset tidy >/dev/null
cmake --build --preset tidy -j "$jobs"
