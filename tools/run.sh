#!/usr/bin/env bash
# Builds qel and runs the effects named (all four, one after another, when none is),
# each in the folder that holds the data files. Any key ends shadebob and goldbob; Esc
# ends flat and zoom.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
cd build/bin
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(shadebob goldbob flat zoom)
for program in "${programs[@]}"; do
  if [ ! -x "./$program" ]; then
    echo "qel: no program '$program' (there are: shadebob goldbob flat zoom)" >&2
    exit 2
  fi
  "./$program"
done
