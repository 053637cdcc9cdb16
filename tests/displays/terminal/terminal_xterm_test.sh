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
found() {
  local id
  id=$(xdotool search --classname qelxterm 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] || ! kill -0 $xterm 2>/dev/null
}
# xterm's first start may build the font cache: a minute or more, unless it has ended.
wait_for 120 found
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window (xterm $(kill -0 $xterm 2>/dev/null && echo running || echo ended))"; }
wait_for 60 test -f "$work/cap/000007.png" || die "goldbob did not start in xterm"
/usr/bin/python3 "$(dirname "$0")/xterm_check.py" "$work" $geometry || exit 1
# A key resumes goldbob (and never reaches it), the next ends it. Keys go to the window under
# the pointer.
read -r x y _ <<<"$geometry"
xdotool mousemove $((x + 20)) $((y + 20))
xdotool key a
wait_for 60 test -f "$work/cap/000008.png" || die "a key did not resume goldbob"
xdotool key a
wait_for 60 test -s "$work/exit" || die "a second key did not end goldbob"
[ "$(cat "$work/exit")" = 0 ] || die "goldbob ended with $(cat "$work/exit")"
