#!/usr/bin/env bash
# The terminal host in a real kitty under Xvfb, drawing with kitty's graphics protocol: a
# screenshot of goldbob a few seconds in shows one of the frames it captured, scaled by the
# terminal to the picture's region, in at least 99% of the pixels; after the run no image
# is left on the screen. Then flat, whose frames change whole, in the same region: still
# one of its newest frames after twenty. Usage: terminal_kitty_test.sh BIN_DIR. Exit 77
# without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb kitty import
need_pil
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$bin/qel-flat.TEX" "$work/"

# run_in_kitty PROGRAM KEYS FRAME: PROGRAM at two frames a second in a kitty of its own,
# until its capture FRAME is written. kitty draws with OpenGL, in software under Xvfb; its
# background is black.
run_in_kitty() {
  rm -rf "$work/cap" "$work/exit"
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=8 -o remember_window_size=no \
    -o initial_window_width=1000 -o initial_window_height=700 -o window_padding_width=0 \
    sh -c "cd '$work' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=kitty QEL_FPS=2 QEL_SEED=5 \
    QEL_KEYS=$2 QEL_CAPTURE=cap '$bin/$1'; echo \$? > exit; sleep 60" >"$work/kitty.log" 2>&1 &
  kitty=$!
  at_exit "kill $kitty"
  wait_for 30 test -f "$work/cap/$3.png" || { cat "$work/kitty.log"; die "$1 did not start in kitty"; }
}

# shows PROGRAM [BOX]: a screenshot shows one of the six newest frames captured in at least
# 99% of the pixels of BOX (by default the lit part of the screen, which is then written
# to $work/box).
shows() {
  /usr/bin/python3 "$(dirname "$0")/kitty_check.py" shows "$work" "$1" ${2:-}
}

run_in_kitty goldbob key@40 000007
shows goldbob || exit 1
wait_for 20 test -s "$work/exit" || die "goldbob did not end"
[ "$(cat "$work/exit")" = 0 ] || die "goldbob ended with $(cat "$work/exit")"
sleep 0.5
# Given back: the shell's screen, black but for a line or two of text, no picture left.
import -window root "$work/after.png"
/usr/bin/python3 "$(dirname "$0")/kitty_check.py" cleared "$work/after.png" || exit 1
kill $kitty
# flat's picture stands where goldbob's did, but is black above and below its plane.
box=$(cat "$work/box")
run_in_kitty flat esc@40 000020
shows flat "$box" || exit 1
