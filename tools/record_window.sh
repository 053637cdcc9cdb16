#!/usr/bin/env bash
# A live recording in the window: zoom recorded at 1280x960 while it runs fullscreen in a
# 1280x960 Xvfb, qel and the X server on two cores (taskset -c 0,1, or CORES=...), for 700
# frames (10 s at 70 a second). Says how many frames a second the window showed (the frames
# over the time the window was up), how long the file took to finish after the window closed,
# and how many frames the file holds (a GIF or WebP at 70 a second keeps every second one).
# Needs xvfb, xdotool, webp (webpinfo) and python3-pil. Usage: tools/record_window.sh [EXT...]
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
cores=${CORES:-0,1}
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(gif webp)
work=$(mktemp -d)
display=:$((600 + RANDOM % 300))
taskset -c "$cores" Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
now() { date +%s.%N; }
for ext in "${formats[@]}"; do
  file=$work/zoom.$ext
  QEL_HOST=window QEL_SEED=1 QEL_KEYS=esc@700 QEL_SIZE=1280x960 QEL_RECORD=$file \
    taskset -c "$cores" ./zoom >/dev/null 2>"$work/err" &
  run=$!
  window=$(xdotool search --sync --name "qel")
  opened=$(now)
  xdotool key --window "$window" alt+Return
  while xdotool search --name "qel" >/dev/null 2>&1; do sleep 0.01; done
  closed=$(now)
  wait $run
  ended=$(now)
  case $ext in
    gif) held=$(/usr/bin/python3 -c "from PIL import Image; print(Image.open('$file').n_frames)") ;;
    webp) held=$(webpinfo -summary "$file" | sed -n 's/.*Number of frames: *//p') ;;
    *) held=? ;;
  esac
  awk -v o="$opened" -v c="$closed" -v e="$ended" -v ext="$ext" -v held="$held" 'BEGIN {
    printf "zoom.%s at 1280x960: 700 frames shown in %.1f s (%.1f a second); the file done %.1f s after the window closed, %s frames in it\n",
      ext, c - o, 700 / (c - o), e - c, held }'
done
