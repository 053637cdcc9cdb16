#!/usr/bin/env bash
# The window host under Xvfb: a screenshot of the window, held still by pause@12, must show
# one of the frames the program captured, scaled to 4:3 with nearest-neighbour sampling; a key
# goes on, a scripted key ends it with exit code 0. Then Ctrl-C, and the X server's end during
# a recording.
. "$(dirname "$0")/../../support/lib.sh"
bin=$1
need Xvfb xwininfo xdotool import
need_pil
start_xvfb 1280x1024x24
program=""
at_exit '[ -n "$program" ] && stop_job $program'

QEL_HOST=window QEL_FPS=4 QEL_SEED=11 QEL_KEYS=pause@12,key@24 QEL_CAPTURE="$work/cap" \
  "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
# The window is titled after the program and the key that ends it, and says where it holds.
title="qel · shadebob (any key ends)"
geometry=""
found() { geometry=$(window_geometry "$title"); [ -n "$geometry" ]; }
wait_for 60 found || { xwininfo -root -tree | grep qel; cat "$work/out"; die "no window named '$title'"; }
window=$(xdotool search --name '^qel.*shadebob' 2>/dev/null | head -1)
held() { [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "qel · shadebob · paused at 12"* ]]; }
wait_for 60 held || { cat "$work/out"; die "pause@12 did not hold the window"; }
import -window root "$work/shot.png"
xdotool key --window "$window" a
wait_exit 60 $program || die "the scripted key did not end shadebob"
[ $code -eq 0 ] || { cat "$work/out"; die "expected exit 0, got $code"; }

# start_shown: shadebob in a window at 20 fps, once its window is there.
start_shown() {
  QEL_HOST=window QEL_FPS=20 "$bin/shadebob" >"$1" 2>&1 &
  program=$!
  wait_for 60 found || { cat "$1"; die "no window named '$title'"; }
}

# A Ctrl-C from the terminal is a Ctrl-Break: shadebob takes it as a key and ends with 255.
start_shown "$work/out-int"
kill -INT $program
wait_exit 60 $program || die "SIGINT did not end shadebob"
[ $code -eq 255 ] || { cat "$work/out-int"; die "SIGINT: expected exit 255, got $code"; }

# The X server gone while shadebob records: the recording is completed with every frame shown
# and says why it ended, then one line and exit 69, no Xlib report.
mkdir "$work/gone"
QEL_HOST=window QEL_FPS=20 QEL_SIZE=320x200 QEL_CAPTURE="$work/gone/cap" QEL_RECORD="$work/gone/run.gif" \
  "$bin/shadebob" >"$work/out-gone" 2>&1 &
program=$!
# (the title says REC: the frames captured say it is shown)
wait_for 60 test -e "$work/gone/cap/000010.png" || { cat "$work/out-gone"; die "no frames shown"; }
kill $xvfb
wait_exit 60 $program || die "shadebob did not end when its X server went"
program=""
[ $code -eq 69 ] || { cat "$work/out-gone"; die "X server gone: expected exit 69, got $code"; }
[ "$(tail -1 "$work/out-gone")" = "qel: the display closed" ] ||
  { cat "$work/out-gone"; die "X server gone: expected its line last, got the above"; }
grep -q "^qel: saved $work/gone/run.gif (.* frames, .* s), the frames shown until the display closed$" "$work/out-gone" ||
  { cat "$work/out-gone"; die "X server gone: the recording's line is not there"; }
[ "$(wc -l <"$work/out-gone")" = 3 ] || { cat "$work/out-gone"; die "X server gone: a line more than the capture's, the recording's and the end's"; }
/usr/bin/python3 "$(dirname "$0")/study_check.py" recording "$work/gone" || exit 1

/usr/bin/python3 "$(dirname "$0")/window_check.py" "$work" $geometry
