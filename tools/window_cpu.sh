#!/usr/bin/env bash
# The window's cost: a program run for 10 s (700 frames at 70 a second) in a window under
# Xvfb with a window manager, at 960x720 and fullscreen at 1920x1080, measured with
# /usr/bin/time -v. Needs xvfb, openbox, xdotool. Usage: tools/window_cpu.sh [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
program=${1:-shadebob}
case $program in flat|zoom) end=esc@700 ;; *) end=key@700 ;; esac
display=:$((600 + RANDOM % 300))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
sleep 1
for size in 960x720 1920x1080; do
  QEL_HOST=window QEL_SEED=1 QEL_KEYS=$end /usr/bin/time -v "./$program" >/dev/null 2>"/tmp/qel-time-$$" &
  run=$!
  if [ "$size" = 1920x1080 ]; then
    sleep 0.5
    xdotool search --sync --name "qel" windowactivate --sync key alt+Return
  fi
  wait $run
  printf '%s %s: %s of a core (%s)\n' "$program" "$size" \
    "$(sed -n 's/.*Percent of CPU this job got: //p' "/tmp/qel-time-$$")" \
    "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "/tmp/qel-time-$$")"
done
rm -f "/tmp/qel-time-$$"
