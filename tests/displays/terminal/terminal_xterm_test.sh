#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb: a screenshot of goldbob after 3 seconds,
# cell by cell against the frame it captured, downscaled to the cell grid as the host does.
# A cell of one colour must be that colour in every pixel (no outline of an earlier colour
# where a glyph misses the cell's edge), and each half of the others its own colour.
# Usage: terminal_xterm_test.sh BIN_DIR. Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
# Waits are for a busy machine (other builds beside it): long, and cut short by the waited
# for program ending, so that a failure says which step it was rather than a bare timeout.
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

# Two frames a second, so that the screenshot catches a frame standing still, even on a
# busy machine.
xterm -b 0 -fa 'DejaVu Sans Mono' -fs 8 -geometry 160x50+0+0 -xrm 'XTerm*directColor: true' \
  -name qelxterm -e sh -c "cd '$work' && COLORTERM=truecolor QEL_HOST=terminal \
  QEL_FPS=2 QEL_SEED=5 QEL_KEYS=key@24 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit" \
  2>"$work/xterm.log" &
xterm=$!
# xterm's first start may build the font cache: a minute, unless it has ended.
geometry=""
# Found by its resource name: the title is the program's while it runs.
found() {
  local id
  id=$(xdotool search --classname qelxterm 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] || ! kill -0 $xterm 2>/dev/null
}
wait_for 60 found
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window (xterm $(kill -0 $xterm 2>/dev/null && echo running || echo ended))"; }
# Three seconds in (frame 6), and again a little later should the terminal still be busy
# with a frame: a screenshot must show one of the frames captured so far in every cell.
for _ in $(seq 200); do [ -f "$work/cap/000007.png" ] && break; sleep 0.05; done
/usr/bin/python3 "$(dirname "$0")/xterm_check.py" "$work" $geometry || exit 1
for _ in $(seq 200); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || die "goldbob did not end with 0"
