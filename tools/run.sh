#!/usr/bin/env bash
# Builds what running and installing need (the four programs, qel, the data files and the man
# page, not the tests or benchmarks), then hands over to qel: `qel run all` when given nothing,
# else qel with the arguments given (tools/run.sh flat, tools/run.sh --help, tools/run.sh zoom
# --fps 35). When everything is built it prints nothing of its own. cmake --install build and
# cpack work after it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
build default "the programs, qel, the data files and the man page" qel_run_parts
case "${1:-}" in
  "") set -- run all ;;
  -h | --help | --version) ;;
  -*) set -- run all "$@" ;;  # options alone: for all four
esac
exec build/bin/qel "$@"
