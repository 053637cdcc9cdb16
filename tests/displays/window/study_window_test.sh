#!/usr/bin/env bash
# Pause in the window under Xvfb, pressed with xdotool: goldbob is held (no frame captured,
# the beat in the title standing still), '.' steps exactly one keyboard test (ten typed at
# once, ten), '[' halves the speed, and the key that resumes it is swallowed, so goldbob runs
# on until the next key; Ctrl+S and Ctrl+NumLock hold it the same way. The recording made
# across it has every frame once and no time added for the hold.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool
need_pil
start_xvfb 1280x1024x24

# Every failure ends the run: what follows needs what went before.
fail() { echo "FAIL: $*"; echo "title: $(title)"; cat "$work/out"; exit 1; }
title() { xdotool getwindowname "$window" 2>/dev/null; }
# A notice (a second more recorded, while it runs) may stand before the title for a while.
titled() { [[ "$(title)" == $1 ]]; }
frames() { ls "$work/cap" 2>/dev/null | wc -l; }
at_least() { [ "$(frames)" -ge "$1" ]; }
key() { xdotool key --window "$window" "$1"; }

cd "$bin" || exit 1  # goldbob reads its ball there
QEL_HOST=window QEL_FPS=20 QEL_SEED=5 QEL_CAPTURE="$work/cap" QEL_RECORD="$work/run.gif" QEL_SIZE=320x200 \
  ./goldbob >"$work/out" 2>&1 &
program=$!
at_exit "stop_job $program"

window=
find_window() { window=$(xdotool search --name 'goldbob' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 60 find_window || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool mousemove 0 0  # off the window: the title has no readout yet
wait_for 30 at_least 10 || fail "goldbob shows no frames"

key Pause
wait_for 30 titled 'qel · goldbob · paused at *' || fail "Pause: the title says no hold"
held=$(title | sed 's/.*paused at \([0-9]*\).*/\1/')
sleep 1
[ "$(frames)" = "$held" ] || fail "held at $held but $(frames) frames captured"
titled "qel · goldbob · paused at $held" || fail "the beat moved while held"

# The readout under the mouse: the pixel, its colour index, its DAC value and 8-bit colour,
# as the capture has them (the window is 960x720, 3 pixels wide and 3.6 tall a pixel).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 100 * 3 + 1)) $((Y + 70 * 18 / 5 + 1))
wait_for 30 titled "qel · goldbob · paused at $held · 100,70 colour *" || fail "no readout under the mouse"
/usr/bin/python3 "$(dirname "$0")/study_check.py" readout "$work/cap/$(printf %06d "$held").png" "$(title)" || exit 1
xdotool mousemove 0 0
wait_for 30 titled "qel · goldbob · paused at $held" || fail "the readout stayed off the window"

key period
wait_for 30 titled "qel · goldbob · paused at $((held + 1))" || fail "'.' did not step one test"
sleep 0.5
[ "$(frames)" = $((held + 1)) ] || fail "a step captured $(frames) frames, expected $((held + 1))"

# Ten typed at once: ten steps.
xdotool type --window "$window" --delay 0 ..........
wait_for 30 titled "qel · goldbob · paused at $((held + 11))" || fail "ten '.' did not step ten tests"
sleep 0.5
[ "$(frames)" = $((held + 11)) ] || fail "ten steps captured $(frames) frames, expected $((held + 11))"

key bracketleft
wait_for 30 titled "qel · goldbob · paused at $((held + 11)) · ½×" || fail "'[' did not halve the speed"

# Any other key resumes, and goldbob, which any key ends, never sees it.
key a
wait_for 30 titled '*qel · goldbob (any key ends) · ½×' || fail "a key did not resume"
wait_for 30 at_least $((held + 21)) || fail "no frames after the resume"
kill -0 $program 2>/dev/null || fail "the key that resumed reached goldbob"

# Ctrl+S holds as Pause does (for a keyboard without Pause), and so does Ctrl+NumLock (what a
# PC's Pause key is made of); the next key resumes and goldbob never sees it.
for hold in ctrl+s ctrl+Num_Lock; do
  key $hold
  wait_for 30 titled 'qel · goldbob · paused at *' || fail "$hold did not hold"
  at=$(title | sed 's/.*paused at \([0-9]*\).*/\1/')
  sleep 0.5
  [ "$(frames)" = "$at" ] || fail "held at $at by $hold, but $(frames) frames captured"
  key a
  wait_for 30 titled '*qel · goldbob (any key ends) · ½×' || fail "a key did not resume after $hold"
  wait_for 30 at_least $((at + 5)) || fail "no frames after $hold and a key"
  kill -0 $program 2>/dev/null || fail "the key that resumed after $hold reached goldbob"
done

key a 2>/dev/null  # its release finds the window gone
wait_exit 30 $program || fail "the second key did not end goldbob"
[ $code -eq 0 ] || fail "expected exit 0 after the second key, got $code"

# The recording: one 5 cs frame a keyboard test at 20 a second, the hold adding nothing.
/usr/bin/python3 "$(dirname "$0")/study_check.py" recording "$work" || exit 1
echo "window: held, stepped, slowed and resumed as expected"
