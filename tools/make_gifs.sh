#!/usr/bin/env bash
# Makes the README's GIFs, qel's own recordings: each effect run headless with a fixed seed
# and a length, recorded with QEL_RECORD into docs/ at 4:3 as the window shows it (QEL_SIZE
# 320x240, every fifth row twice, so that each stays under 2 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
docs=$(pwd)/docs
mkdir -p "$docs"
cd build/bin
# record PROGRAM SEED LENGTH
record() {
  QEL_HOST=headless QEL_SEED=$2 QEL_LENGTH=$3 QEL_SIZE=320x240 \
    QEL_RECORD="$docs/$1.gif" "./$1" >/dev/null 2>&1
  local size
  size=$(stat -c %s "$docs/$1.gif")
  if ((size > 2000000)); then
    echo "docs/$1.gif is $size bytes, more than 2 MB" >&2
    exit 1
  fi
  echo "docs/$1.gif: $size bytes"
}
record shadebob 7 1400  # 20 s: the trail spreads over the screen
record goldbob 7 700    # 10 s
record flat 1 252       # one swing out and back, which loops
record zoom 1 198       # out to the smallest tiles and back, which loops
