#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb, as a VT340 with 256 colour registers, left
# to choose by itself (it answers the device attributes with sixel): a screenshot of goldbob
# held at its seventh keyboard test shows the frame it captured, scaled to the picture's
# region, in at least 99% of the pixels, with each colour as sixel's percent carries it; after
# the run the picture is gone with the alternate screen. Usage: terminal_sixel_test.sh
# BIN_DIR. Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

# xterm's background is white; the picture has none. xterm stays a minute after the run, for
# the screenshot of what is left.
xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -b 0 -fa 'DejaVu Sans Mono' -fs 8 \
  -geometry 160x50+0+0 -name qelsixel -e sh -c "cd '$work' && QEL_HOST=terminal \
  QEL_FPS=10 QEL_SEED=5 QEL_KEYS=pause@7 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit; \
  sleep 60" 2>"$work/xterm.log" &
xterm=$!
at_exit "stop_job $xterm"
geometry=""
# Found by its resource name (the title is the program's while it runs), once mapped at its
# size.
found() {
  local id
  id=$(xdotool search --classname qelsixel 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] || ! kill -0 $xterm 2>/dev/null
}
wait_for 120 found
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window (xterm $(kill -0 $xterm 2>/dev/null && echo running || echo ended))"; }
wait_for 60 test -f "$work/cap/000007.png" || die "goldbob did not start in xterm"
/usr/bin/python3 "$(dirname "$0")/sixel_check.py" shows "$work" $geometry || exit 1
# A key resumes goldbob (and never reaches it), the next ends it. Keys go to the window under
# the pointer.
read -r x y _ <<<"$geometry"
xdotool mousemove $((x + 20)) $((y + 20))
xdotool key a
wait_for 60 test -f "$work/cap/000008.png" || die "a key did not resume goldbob"
xdotool key a
wait_for 60 test -s "$work/exit" || die "a second key did not end goldbob"
[ "$(cat "$work/exit")" = 0 ] || die "goldbob ended with $(cat "$work/exit")"
# What xterm shows once the program has given it back (a busy xterm may take a moment).
cleared() {
  import -window root "$work/after.png" &&
    /usr/bin/python3 "$(dirname "$0")/sixel_check.py" cleared "$work/after.png" $geometry >"$work/cleared"
}
wait_for 30 cleared || { cat "$work/cleared"; exit 1; }
cat "$work/cleared"
