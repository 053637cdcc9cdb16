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
# Found by its resource name: the title is the program's while it runs.
wait_for 120 client_geometry qelsixel $xterm
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window (xterm $(kill -0 $xterm 2>/dev/null && echo running || echo ended))"; }
wait_for 60 test -f "$work/cap/000007.png" || die "goldbob did not start in xterm"
/usr/bin/python3 "$(dirname "$0")/sixel_check.py" shows "$work" $geometry || exit 1
read -r x y _ <<<"$geometry"
resume_then_end $((x + 20)) $((y + 20)) goldbob 000008 a
# What xterm shows once the program has given it back (a busy xterm may take a moment).
cleared() {
  import -window root "$work/after.png" &&
    /usr/bin/python3 "$(dirname "$0")/sixel_check.py" cleared "$work/after.png" $geometry >"$work/cleared"
}
wait_for 30 cleared || { cat "$work/cleared"; exit 1; }
cat "$work/cleared"
