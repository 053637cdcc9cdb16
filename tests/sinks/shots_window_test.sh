#!/usr/bin/env bash
# F12 and Shift+F12 in the window under Xvfb, typed with xdotool: a PNG and then a GIF appear
# in QEL_SHOTS, the title says what was saved and "● REC" with the time while recording, and
# shadebob, which any other key ends, keeps running until a space ends it. SIGTERM completes
# QEL_RECORD's recording, of a held run too.
. "$(dirname "$0")/../support/lib.sh"
bin=$1
need Xvfb xwininfo xdotool xprop identify
start_xvfb 1280x1024x24
program=""
at_exit '[ -n "$program" ] && stop_job $program'
# Every failure here ends the test, with what the program said.
fail() { cat "$work/out"; die "$*"; }
one() { compgen -G "$work/shots/$1" >/dev/null; }
name_is() { [[ "$(xdotool getwindowname "$window")" == $1 ]]; }

QEL_HOST=window QEL_FPS=30 QEL_SEED=2 QEL_SHOTS="$work/shots" "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
title="qel · shadebob (any key ends)"
window=""
find_window() { window=$(xdotool search --name '^qel.*shadebob' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 60 find_window || fail "no window named '$title'"
titles_of "$window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

xdotool key F12
wait_for 30 one 'shadebob-*.png' || fail "F12 saved no PNG"
png=$(ls "$work/shots/"*.png)
name=$(basename "$png")
[[ $name =~ ^shadebob-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "PNG named $name"
[ "$(identify -format '%w %h' "$png")" = "640 480" ] || fail "not a 640x480 picture: $png"
wait_for 30 had_title "saved $name*" || fail "no title said 'saved $name'"
# Two seconds on, the title is the window's own again.
wait_for 30 name_is "$title" || fail "the title still says '$(xdotool getwindowname "$window")'"
kill -0 $program 2>/dev/null || fail "F12 ended shadebob"

xdotool key shift+F12
wait_for 30 had_title "● REC 0:00 shadebob-*" || fail "no title said '● REC 0:00 shadebob-…'"
# Past the two seconds a notice lasts, the time still shows beside the name.
wait_for 60 had_title "● REC 0:03 - $title" || fail "no title said '● REC 0:03 - $title'"
xdotool key shift+F12
wait_for 30 one 'shadebob-*.gif' || fail "Shift+F12 twice saved no GIF"
gif=$(ls "$work/shots/"*.gif)
frames=$(identify "$gif" | wc -l)
# Frames, as many as a busy machine drew in those seconds.
((frames >= 2)) || fail "the GIF has $frames frames"
kill -0 $program 2>/dev/null || fail "Shift+F12 ended shadebob"

xdotool key space
wait_exit 30 $program || fail "a space did not end shadebob"
program=""
[ $code -eq 0 ] || fail "expected exit 0 after space, got $code"

# SIGTERM while QEL_RECORD records: the GIF is completed with the frames so far, the program
# then ends by the signal.
forget_titles
QEL_HOST=window QEL_FPS=30 QEL_SEED=2 QEL_RECORD="$work/term.gif" "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
# Its title says it records from the first frame on.
find_recording() { window=$(xdotool search --name 'REC.*shadebob' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 150 find_recording || fail "no window for the recording run"
titles_of "$window"
wait_for 60 had_title "● REC 0:01 - $title" || fail "no title said '● REC 0:01 - $title'"
kill -TERM $program
wait_exit 60 $program || fail "SIGTERM did not end shadebob"
program=""
[ $code -eq $((128 + 15)) ] || fail "expected the end by SIGTERM (143), got $code"
said=$(sed -n "s|^qel: saved $work/term.gif (\([0-9]*\) frames.*|\1|p" "$work/out")
[ -n "$said" ] || fail "no line says term.gif was saved"
recorded=$(identify "$work/term.gif" | wc -l)
((recorded > 0 && recorded == said)) || fail "term.gif has $recorded frames, its line says $said"

# Held by pause@20 while QEL_RECORD records: SIGTERM still ends it (the hold makes no frame to
# look at the signal by), and the GIF holds every frame shown before the hold.
QEL_HOST=window QEL_FPS=30 QEL_SEED=2 QEL_KEYS=pause@20 QEL_RECORD="$work/held.gif" "$bin/shadebob" \
  >"$work/out" 2>&1 &
program=$!
find_held() { window=$(xdotool search --name 'shadebob.*paused at 20' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 150 find_held || fail "pause@20 did not hold the recording run"
kill -TERM $program
wait_exit 60 $program || fail "SIGTERM did not end the held shadebob"
program=""
[ $code -eq $((128 + 15)) ] || fail "held: expected the end by SIGTERM (143), got $code"
grep -q "^qel: saved $work/held.gif (20 frames, .* s), the frames shown until SIGTERM ended the run$" \
  "$work/out" || fail "held: no line says held.gif was saved with the 20 frames"
held=$(identify "$work/held.gif" | wc -l)
[ "$held" = 20 ] || fail "held.gif has $held frames, not the 20 shown"
echo "F12 saved $name, Shift+F12 saved $(basename "$gif") with $frames frames;" \
  "SIGTERM completed term.gif with $recorded, and held.gif with the 20 frames before the hold"
