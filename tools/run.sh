#!/usr/bin/env bash
# Builds what running and installing need (the four programs, qel, the data files and the man
# page, not the tests or benchmarks), then hands over to qel: `qel run all` when given nothing,
# else qel with the arguments given (tools/run.sh flat, tools/run.sh --help, tools/run.sh zoom
# --fps 35). cmake --install build works after it.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "qel: building the programs, qel, the data files and the man page (a first build takes about a minute on 2 cores)"
cmake --preset default --log-level=WARNING
cmake --build --preset default -j "$(nproc)" --target qel_run_parts
case "${1:-}" in
  "") set -- run all ;;
  -h | --help | --version) ;;
  -*) set -- run all "$@" ;;  # options alone: for all four
esac
exec build/bin/qel "$@"
