#!/usr/bin/env bash
# F12 and Shift+F12 in the window under Xvfb, typed with xdotool: a PNG and then a GIF appear
# in QEL_SHOTS, the title says what was saved, and shadebob, which any other key ends, keeps
# running until a space ends it.
. "$(dirname "$0")/../support/lib.sh"
bin=$1
need Xvfb xwininfo xdotool identify
start_xvfb 1280x1024x24
program=""
at_exit '[ -n "$program" ] && kill $program'
# Every failure here ends the test, with what the program said.
fail() { cat "$work/out"; die "$*"; }
one() { compgen -G "$work/shots/$1" >/dev/null; }

QEL_HOST=window QEL_FPS=30 QEL_SEED=2 QEL_SHOTS="$work/shots" "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
title="qel · shadebob (any key ends)"
window=""
find_window() { window=$(xdotool search --name '^qel.*shadebob' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 15 find_window || fail "no window named '$title'"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.5

xdotool key F12
wait_for 5 one 'shadebob-*.png' || fail "F12 saved no PNG"
png=$(ls "$work/shots/"*.png)
name=$(basename "$png")
[[ $name =~ ^shadebob-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "PNG named $name"
[ "$(identify -format '%w %h' "$png")" = "320 200" ] || fail "not a 320x200 picture: $png"
wait_for 1 eval '[[ "$(xdotool getwindowname "$window")" == "saved $name"* ]]' ||
  fail "the title says '$(xdotool getwindowname "$window")', not 'saved $name'"
# Two seconds on, the title is the window's own again.
wait_for 4 eval '[ "$(xdotool getwindowname "$window")" = "$title" ]' ||
  fail "the title still says '$(xdotool getwindowname "$window")'"
kill -0 $program 2>/dev/null || fail "F12 ended shadebob"

xdotool key shift+F12
sleep 1
xdotool key shift+F12
wait_for 5 one 'shadebob-*.gif' || fail "Shift+F12 twice saved no GIF"
gif=$(ls "$work/shots/"*.gif)
frames=$(identify "$gif" | wc -l)
((frames >= 10)) || fail "the GIF has $frames frames, expected a second's worth"
kill -0 $program 2>/dev/null || fail "Shift+F12 ended shadebob"

xdotool key space
wait $program
code=$?
program=""
[ $code -eq 0 ] || fail "expected exit 0 after space, got $code"
echo "F12 saved $name, Shift+F12 saved $(basename "$gif") with $frames frames"
