#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb, as a VT340 with 256 colour registers, left
# to choose by itself (it answers the device attributes with sixel): a screenshot of goldbob
# a few seconds in shows one of the frames it captured, scaled to the picture's region, in
# at least 99% of the pixels, with each colour as sixel's percent carries it; after the run
# the picture is gone with the alternate screen. Usage: terminal_sixel_test.sh BIN_DIR.
# Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

# Two frames a second, so that a screenshot catches a frame standing still. xterm's
# background is white; the picture has none.
xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -b 0 -fa 'DejaVu Sans Mono' -fs 8 \
  -geometry 160x50+0+0 -name qelsixel -e sh -c "cd '$work' && QEL_HOST=terminal \
  QEL_FPS=2 QEL_SEED=5 QEL_KEYS=key@40 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit; \
  sleep 60" 2>"$work/xterm.log" &
xterm=$!
at_exit "kill $xterm"
geometry=""
for _ in $(seq 150); do
  # Found by its resource name (the title is the program's while it runs), once mapped at
  # its size.
  id=$(xdotool search --classname qelsixel 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "FAIL: no xterm"; cat "$work/xterm.log"; exit 1; }
for _ in $(seq 300); do [ -f "$work/cap/000007.png" ] && break; sleep 0.05; done
[ -f "$work/cap/000007.png" ] || { echo "FAIL: goldbob did not start in xterm"; exit 1; }

/usr/bin/python3 "$(dirname "$0")/sixel_check.py" shows "$work" $geometry
[ $? -eq 0 ] || exit 1
for _ in $(seq 200); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "FAIL: goldbob did not end with 0"; exit 1; }
sleep 0.5
import -window root "$work/after.png"
/usr/bin/python3 "$(dirname "$0")/sixel_check.py" cleared "$work/after.png" $geometry
