#!/usr/bin/env bash
# Sixel's bytes a frame at 160x50 cells of 8x16 pixels (images of 1045x784), each effect run
# whole as the terminal benchmark runs it (seed 1, a full swing), against libsixel's
# `img2sixel -r nearest` (Debian's libsixel-bin) of every frame whole at the same size.
# qel's figure counts every byte a terminal would receive, the first full frame included,
# and only the changes after it; img2sixel's is the average of the whole frames, each
# encoded on its own. Needs img2sixel and a built tree (build/bin).
# Usage: tools/sixel_size.sh [BUILD_BIN] (default build/bin)
set -euo pipefail
bin=$(cd "${1:-$(dirname "$0")/../build/bin}" && pwd)
command -v img2sixel >/dev/null || { echo "needs img2sixel (apt-get install libsixel-bin)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=$("$bin/qel_bench" --benchmark_filter='BM_Terminal.*/way:3' --benchmark_min_time=0.01 \
  --benchmark_format=csv 2>/dev/null | grep '^"BM_Terminal')
printf '%-9s %10s %10s %7s\n' program qel img2sixel ratio
for run in shadebob:key@1000 goldbob:key@1000 flat:esc@251 zoom:esc@398; do
  program=${run%%:*} keys=${run#*:}
  (cd "$bin" && QEL_HOST=headless QEL_SEED=1 QEL_KEYS=$keys QEL_CAPTURE="$work/$program" \
    "./$program" >/dev/null 2>&1)
  total=0 frames=0
  for frame in "$work/$program"/*.png; do
    total=$((total + $(img2sixel -w 1045 -h 784 -r nearest "$frame" | wc -c)))
    frames=$((frames + 1))
  done
  name=$(tr '[:lower:]' '[:upper:]' <<<"${program:0:1}")${program:1}
  qel=$(grep "BM_Terminal$name/" <<<"$ours" | sed -E 's/.*,([0-9.e+]+),[0-9.e+]+$/\1/; s/.*"?,//')
  awk -v p="$program" -v q="$qel" -v t="$total" -v n="$frames" \
    'BEGIN { printf "%-9s %9.1fK %9.1fK %7.2f\n", p, q / 1000, t / n / 1000, q / (t / n) }'
done
