#!/usr/bin/env bash
# What keeping the last seconds costs a run in memory: each effect for 20 s (1400 frames at 70
# a second) in a window under Xvfb, its resident memory (VmRSS of /proc/PID/status) read at the
# end, once keeping the default 10 s and once keeping none (--last 0); then Ctrl+F12 saves the
# 10 s, and the most it took meanwhile (VmHWM) is said too. Needs xvfb and xdotool.
# Usage: tools/last_memory.sh [EFFECT...]
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
effects=("$@")
[ ${#effects[@]} -gt 0 ] || effects=(shadebob goldbob flat zoom)
work=$(mktemp -d)
display=:$((600 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
kb() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status"; }
printf '%-9s %14s %14s %9s %22s\n' effect "RSS, last 0" "RSS, last 10" kept "peak while saving"
for effect in "${effects[@]}"; do
  line=("$effect")
  for last in 0 10; do
    rm -rf "$work/shots"
    QEL_HOST=window QEL_SEED=1 QEL_LAST=$last QEL_SHOTS="$work/shots" "./$effect" >/dev/null 2>&1 &
    run=$!
    window=$(xdotool search --sync --name "qel")
    sleep 20
    rss=$(kb VmRSS $run)
    line+=("$((rss / 1024)).$((rss % 1024 * 10 / 1024)) MB")
    if [ "$last" = 10 ]; then
      line+=("+$(((rss - base) / 1024)).$(((rss - base) % 1024 * 10 / 1024)) MB")
      xdotool key --window "$window" ctrl+F12
      for _ in $(seq 300); do compgen -G "$work/shots/*.gif" >/dev/null && break; sleep 0.1; done
      peak=$(kb VmHWM $run)
      line+=("$((peak / 1024)).$((peak % 1024 * 10 / 1024)) MB")
    fi
    base=$rss
    kill $run
    wait $run 2>/dev/null || true
  done
  printf '%-9s %14s %14s %9s %22s\n' "${line[@]}"
done
