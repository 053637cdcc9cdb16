#!/usr/bin/env bash
# The frames a terminal shows: each effect run for 200 frames at 70 a second in a private
# tmux server's 160x50 pane, its output taken with pipe-pane as tmux reads it; a frame is
# counted by its synchronized-update opening. Needs tmux.
# Usage: tools/terminal_fps.sh [COLORTERM] [QEL_TERMINAL_IMAGE] (default truecolor, cells)
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
colorterm=${1-truecolor} image=${2:-cells}
work=$(mktemp -d)
runs=0 socket=qel-fps-$$-0
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
for program in shadebob goldbob flat zoom; do
  case $program in flat|zoom) end=esc@201 ;; *) end=key@201 ;; esac
  # A server of its own each time: a new one on the socket of one shutting down is refused.
  tm kill-server 2>/dev/null || true
  runs=$((runs + 1)) socket=qel-fps-$$-$runs
  tm new-session -d -s fps -x 160 -y 50 -e COLORTERM="$colorterm" -e LANG=C.UTF-8 \
    "bash --norc --noprofile"
  tm set -g status off
  rm -f "$work/out" "$work/exit"
  tm pipe-pane -t fps "cat > '$work/out'"
  sleep 0.3
  start=$(date +%s.%N)
  tm send-keys -t fps "QEL_HOST=terminal QEL_FPS=70 QEL_SEED=1 QEL_KEYS=$end \
QEL_TERMINAL_IMAGE=$image ./$program; echo \$? > '$work/exit'" Enter
  for _ in $(seq 600); do [ -s "$work/exit" ] && break; sleep 0.05; done
  end_time=$(date +%s.%N)
  sleep 0.3
  python3 - "$work/out" "$program" "$start" "$end_time" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
frames, seconds = data.count(b'\x1b[?2026h'), float(sys.argv[4]) - float(sys.argv[3])
print(f"{sys.argv[2]}: {frames} of 200 frames shown, {len(data) / seconds / 1e6:.1f} MB/s "
      f"over {seconds:.2f} s")
PY
done
