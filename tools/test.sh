#!/usr/bin/env bash
# Checks that every source follows .clang-format, builds both presets and runs the whole
# test suite on each, then checks every source with clang-tidy. The web page is built first, for the web test (with emscripten, or in CI);
# where clang++ is present, the loader, the settings parser and each picture decoder of qel
# import are also fuzzed for a minute each, side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
if command -v clang-format >/dev/null; then
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
fi
if command -v em++ >/dev/null || [ "${CI:-}" = true ]; then
  build web "the page (WebAssembly)"
fi
for preset in default asan; do
  build "$preset" "qel and its tests (the $preset preset)"
  ctest --preset "$preset" -j "$(nproc)"
done
build tidy "the tidy preset (clang-tidy on every source)"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "test.sh: no clang++, fuzzing left out"
  exit 0
fi
build fuzz "the fuzzers" qel_fuzzers
# Each fuzzer's log and any crash file stay in build-fuzz/.
fuzz() {
  local name=$1
  shift
  "build-fuzz/bin/qel_fuzz_$name" -max_total_time=60 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
    "$@" >"build-fuzz/fuzz_$name.log" 2>&1
}
declare -A pids
fuzz loader -max_len=20000 build-fuzz/corpus/loader & pids[loader]=$!
fuzz settings -dict=build-fuzz/settings.dict build-fuzz/corpus/settings & pids[settings]=$!
# Each picture decoder of qel import, as many as the build made harnesses for.
for harness in build-fuzz/bin/qel_fuzz_import_*; do
  name=${harness#build-fuzz/bin/qel_fuzz_}
  fuzz "$name" -max_len=70000 "build-fuzz/corpus/$name" & pids[$name]=$!
done
failed=0
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    grep -m1 -E '\sDONE\s' "build-fuzz/fuzz_$name.log" | sed "s/^/qel_fuzz_$name: /" || true
  else
    echo "qel_fuzz_$name found a fault (build-fuzz/fuzz_$name.log):" >&2
    grep -v -E '^#[0-9]+\s' "build-fuzz/fuzz_$name.log" | tail -n 60 >&2
    failed=1
  fi
done
exit "$failed"
