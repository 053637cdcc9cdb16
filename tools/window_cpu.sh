#!/usr/bin/env bash
# The window's cost: a program run for 10 s (700 frames at 70 a second) in a window under
# Xvfb with a window manager, at 960x720 (where the on-screen display lies over the picture)
# and fullscreen at 1920x1080 (where it lies in the bars), measured with /usr/bin/time -v:
# with the display off, and on with a message kept on it (F12 every two seconds, into a
# folder of the script's own). Needs xvfb, openbox, xdotool. Usage: tools/window_cpu.sh [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
program=${1:-shadebob}
case $program in flat|zoom) end=esc@700 ;; *) end=key@700 ;; esac
display=:$((600 + RANDOM % 300))
shots=$(mktemp -d)
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$shots"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
sleep 1
for size in 960x720 1920x1080; do
  full=off
  [ "$size" = 1920x1080 ] && full=on
  for osd in off on; do
    QEL_HOST=window QEL_SEED=1 QEL_KEYS=$end QEL_FULLSCREEN=$full QEL_OSD=$osd QEL_SHOTS="$shots" \
      /usr/bin/time -v "./$program" >/dev/null 2>"$shots/time" &
    run=$!
    if [ "$osd" = on ]; then
      window=$(timeout 30 xdotool search --sync --name "$program" | head -1 || true)
      while kill -0 $run 2>/dev/null; do
        xdotool key --window "$window" F12 2>/dev/null || true
        sleep 2
      done
    fi
    wait $run
    printf '%s %s, display %s: %s of a core (%s)\n' "$program" "$size" "$osd" \
      "$(sed -n 's/.*Percent of CPU this job got: //p' "$shots/time")" \
      "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$shots/time")"
  done
done
