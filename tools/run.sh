#!/usr/bin/env bash
# Builds what running needs (the four programs, qel and the data files, not the tests or
# benchmarks), then hands over to qel: `qel run all` when given nothing, else qel with the
# arguments given (tools/run.sh flat, tools/run.sh --help, tools/run.sh zoom --fps 35).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "qel: building the programs, qel and the data files (a first build takes about a minute on 2 cores)"
cmake --preset default --log-level=WARNING
cmake --build --preset default -j "$(nproc)" --target shadebob goldbob flat zoom qel qel_data_files
case "${1:-}" in
  "") set -- run all ;;
  -h | --help | --version) ;;
  -*) set -- run all "$@" ;;  # options alone: for all four
esac
exec build/bin/qel "$@"
