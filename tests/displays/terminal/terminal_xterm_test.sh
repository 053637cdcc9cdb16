#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb: a screenshot of goldbob held at its seventh
# keyboard test, cell by cell against the frame it captured, downscaled to the cell grid as the
# host does. A cell of one colour must be that colour in every pixel (no outline of an earlier
# colour where a glyph misses the cell's edge), and each half of the others its own colour.
# Usage: terminal_xterm_test.sh BIN_DIR. Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

xterm -b 0 -fa 'DejaVu Sans Mono' -fs 8 -geometry 160x50+0+0 -xrm 'XTerm*directColor: true' \
  -name qelxterm -e sh -c "cd '$work' && COLORTERM=truecolor QEL_HOST=terminal \
  QEL_FPS=10 QEL_SEED=5 QEL_KEYS=pause@7 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit" \
  2>"$work/xterm.log" &
xterm=$!
at_exit "stop_job $xterm"
geometry=""
# Found by its resource name: the title is the program's while it runs.
wait_for 120 client_geometry qelxterm $xterm
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window (xterm $(kill -0 $xterm 2>/dev/null && echo running || echo ended))"; }
wait_for 60 test -f "$work/cap/000007.png" || die "goldbob did not start in xterm"
/usr/bin/python3 "$(dirname "$0")/xterm_check.py" "$work" $geometry || exit 1
read -r x y _ <<<"$geometry"
resume_then_end $((x + 20)) $((y + 20)) goldbob 000008 a
