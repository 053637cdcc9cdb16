#!/usr/bin/env bash
# qel run all --fullscreen under Xvfb with a window manager: each effect's window fills the
# 1920x1080 screen from its first frames (held at 3, the screenshot is the capture's frame 3
# scaled to fill it); and a show keeps the window as the user left it: shadebob taken out of
# fullscreen with Alt+Enter, moved and resized, then ended by a key, and goldbob opens at that
# size and place; and put into fullscreen, goldbob opens fullscreen and leaves it for the
# place shadebob had.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool xwininfo import
need_pil
start_xvfb 1920x1080x24
start_openbox
check() { /usr/bin/python3 "$(dirname "$0")/osd_check.py" "$@"; }
show=""
at_exit '[ -n "$show" ] && stop_job $show'
fail() { cat "$work/out"; die "$*"; }

window=""
# The window of EFFECT whose title matches PATTERN, in $window.
found() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$window" ] && [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == $2 ]]
}
geometry() {
  xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}'
}
is_at() { [ "$(geometry)" = "$1" ]; }
# Keys typed into the window, focused, through XTEST, as a keyboard types them: the release of
# a key that ends an effect reaches the X server though the window is gone by then (sent to
# the window instead, it is lost with it, and the key stays down and repeats into the next
# effect's window, which it ends).
type_key() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key "$1"; }
# A key held a moment, as a hand holds it: flat and zoom see only the last byte the keyboard
# sent.
hold_key() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
}
# No window of EFFECT (the next effect's window may have the same number).
gone() { [ -z "$(xdotool search --name "$1" 2>/dev/null)" ]; }

"$bin/qel" run all --host headless --seed 9 --frames 3 --capture "$work/cap" -q >/dev/null 2>&1 ||
  die "the headless run to capture from failed"

cd "$work" || exit 1
"$bin/qel" run all --fullscreen --seed 9 --keys pause@3 --shots "$work/shots" -q >"$work/out" 2>&1 &
show=$!
for effect in shadebob goldbob flat zoom; do
  wait_for 120 found $effect "qel · $effect · paused at 3*" || fail "$effect: no window held at 3"
  wait_for 30 is_at "0 0 1920 1080" || fail "$effect: the window is at $(geometry), not the screen"
  import -window root "$work/shot.png"
  check fills "$work/shot.png" "$work/cap/$effect/000003.png" || fail "$effect: see above"
  xdotool key --window "$window" space  # resumes, swallowed
  case $effect in flat|zoom) ending=Escape ;; *) ending=space ;; esac
  wait_for 30 found $effect "qel · $effect (*" || fail "$effect: a key did not resume it"
  hold_key $ending
  wait_for 60 gone $effect || fail "$effect: $ending did not end it"
done
wait_exit 60 $show || fail "the show did not end after zoom"
show=""
[ $code -eq 0 ] || fail "the show ended with $code"

windowed() { [ "$(geometry | cut -d" " -f3-)" = "960 720" ]; }

"$bin/qel" run shadebob goldbob --fullscreen --seed 9 -q >"$work/out" 2>&1 &
show=$!
wait_for 120 found shadebob "qel · shadebob (*" || fail "no shadebob window"
wait_for 30 is_at "0 0 1920 1080" || fail "shadebob: not fullscreen but at $(geometry)"
type_key alt+Return
wait_for 30 windowed || fail "Alt+Enter: the window is at $(geometry), not 960x720"
before=$(geometry)
xdotool windowsize "$window" 800 560
xdotool windowmove "$window" 100 150
moved() { local g; g=$(geometry); [[ $g == *" 800 560" && ${g% * *} != "${before% * *}" ]]; }
wait_for 30 moved || fail "the window manager did not move the window: $(geometry)"
sleep 0.5  # the window takes its place in from the events
left=$(geometry)
type_key a
wait_for 60 gone shadebob || fail "a key did not end shadebob"
wait_for 120 found goldbob "qel · goldbob (*" || fail "no goldbob window"
wait_for 30 is_at "$left" || fail "goldbob opened at $(geometry), shadebob was left at $left"
type_key a
wait_exit 60 $show || fail "a key did not end goldbob"
show=""
[ $code -eq 0 ] || fail "the show ended with $code"
# The other way: shadebob put into fullscreen, and goldbob opens fullscreen; leaving it, it
# stands where shadebob stood before.
"$bin/qel" run shadebob goldbob --seed 9 -q >"$work/out" 2>&1 &
show=$!
wait_for 120 found shadebob "qel · shadebob (*" || fail "no shadebob window"
sleep 0.5  # placed by the window manager
stood=$(geometry)
type_key alt+Return
wait_for 30 is_at "0 0 1920 1080" || fail "Alt+Enter: shadebob is at $(geometry), not fullscreen"
type_key a
wait_for 60 gone shadebob || fail "a key did not end shadebob"
wait_for 120 found goldbob "qel · goldbob (*" || fail "no goldbob window"
wait_for 30 is_at "0 0 1920 1080" || fail "goldbob opened at $(geometry), not fullscreen"
type_key alt+Return
wait_for 30 is_at "$stood" || fail "goldbob left fullscreen for $(geometry), shadebob stood at $stood"
type_key a
wait_exit 60 $show || fail "a key did not end goldbob"
show=""
echo "fullscreen through the show; goldbob opened at $left as shadebob was left, and fullscreen as it was left"
