#!/usr/bin/env bash
# The terminal host in a real kitty under Xvfb, drawing with kitty's graphics protocol: a
# screenshot of goldbob held at its seventh keyboard test shows the frame it captured, scaled
# by the terminal to the picture's region, in at least 99% of the pixels; after the run no
# image is left on the screen. Then flat, whose frames change whole, held at its twentieth
# in the same region. Usage: terminal_kitty_test.sh BIN_DIR. Exit 77 without its tools,
# except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb kitty import xdotool
need_pil
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$bin/qel-flat.TEX" "$work/"

# run_in_kitty PROGRAM HELD: PROGRAM in a kitty of its own, held at keyboard test HELD once
# its capture is written. kitty draws with OpenGL, in software under Xvfb; its background is
# black. It stays a minute after the run, for the screenshot of what is left.
run_in_kitty() {
  rm -rf "$work/cap" "$work/exit"
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=8 -o remember_window_size=no \
    -o initial_window_width=1000 -o initial_window_height=700 -o window_padding_width=0 \
    sh -c "cd '$work' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=kitty QEL_FPS=10 QEL_SEED=5 \
    QEL_KEYS=pause@$2 QEL_CAPTURE=cap '$bin/$1'; echo \$? > exit; sleep 60" >"$work/kitty.log" 2>&1 &
  kitty=$!
  at_exit "stop_job $kitty"
  wait_for 120 test -f "$work/cap/$(printf %06d "$2").png" ||
    { cat "$work/kitty.log"; die "$1 did not start in kitty"; }
}

# shows PROGRAM [BOX]: a screenshot shows one of the six newest frames captured in at least
# 99% of the pixels of BOX (by default the lit part of the screen, which is then written
# to $work/box).
shows() {
  /usr/bin/python3 "$(dirname "$0")/kitty_check.py" shows "$work" "$1" ${2:-}
}

run_in_kitty goldbob 7
shows goldbob || exit 1
resume_then_end 500 350 goldbob 000008 a
# Given back: the shell's screen, black but for a line or two of text, no picture left (a busy
# kitty may take a moment).
cleared() {
  import -window root "$work/after.png" &&
    /usr/bin/python3 "$(dirname "$0")/kitty_check.py" cleared "$work/after.png" >"$work/cleared"
}
wait_for 30 cleared || { cat "$work/cleared"; exit 1; }
cat "$work/cleared"
stop_job $kitty
# flat's picture stands where goldbob's did, but is black above and below its plane.
box=$(cat "$work/box")
run_in_kitty flat 20
shows flat "$box" || exit 1
resume_then_end 500 350 flat 000021 Escape
