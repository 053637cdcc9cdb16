#!/usr/bin/env bash
# The window host under Xvfb: a screenshot of the window must show one of the frames the
# program captured, scaled to 4:3 with nearest-neighbour sampling; a scripted key ends it
# with exit code 0.
. "$(dirname "$0")/../../support/lib.sh"
bin=$1
need Xvfb xwininfo import
need_pil
start_xvfb 1280x1024x24

# Four frames a second, so a screenshot catches a frame standing still.
QEL_HOST=window QEL_FPS=4 QEL_SEED=11 QEL_KEYS=key@24 QEL_CAPTURE="$work/cap" \
  "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
# The window is titled after the program and the key that ends it.
title="qel · shadebob (any key ends)"
geometry=""
found() { geometry=$(window_geometry "$title"); [ -n "$geometry" ]; }
wait_for 15 found || { xwininfo -root -tree | grep qel; cat "$work/out"; die "no window named '$title'"; }
sleep 3
import -window root "$work/shot.png"
wait $program
code=$?
[ $code -eq 0 ] || { cat "$work/out"; die "expected exit 0, got $code"; }

# A Ctrl-C from the terminal is a Ctrl-Break: shadebob takes it as a key and ends with 255.
QEL_HOST=window QEL_FPS=20 "$bin/shadebob" >"$work/out-int" 2>&1 &
program=$!
sleep 1
kill -INT $program
wait $program
code=$?
[ $code -eq 255 ] || { cat "$work/out-int"; die "SIGINT: expected exit 255, got $code"; }

# The X server gone: one line and exit 69 within a second, no Xlib report.
QEL_HOST=window QEL_FPS=20 "$bin/shadebob" >"$work/out-gone" 2>&1 &
program=$!
sleep 1
kill $xvfb
gone=$(date +%s%N)
wait $program
code=$?
late=$((($(date +%s%N) - gone) / 1000000))
[ $code -eq 69 ] || { cat "$work/out-gone"; die "X server gone: expected exit 69, got $code"; }
[ "$(cat "$work/out-gone")" = "qel: the display closed" ] ||
  { cat "$work/out-gone"; die "X server gone: expected one line, got the above"; }
[ $late -lt 1000 ] || die "X server gone: ended after $late ms"

/usr/bin/python3 "$(dirname "$0")/window_check.py" "$work" $geometry
