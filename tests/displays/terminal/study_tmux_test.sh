#!/usr/bin/env bash
# Holding goldbob in the terminal host, in a private tmux server: pause@40 holds it at test 40
# (40 frames captured, the pane's title saying so), '.' steps one test (ten typed at once, ten),
# '[' and ']' change the
# speed, the key that resumes is swallowed (goldbob, which any key ends, runs on), Ctrl+S
# holds it again, and the title before the run comes back.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux

socket=qelstudy-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit "tm kill-server"
# Every failure ends the run: what follows needs what went before.
fail() { echo "FAIL: $*"; echo "title: $(title), $(frames) frames"; exit 1; }
title() { tm display -p -t qel '#{pane_title}'; }
titled() { [[ "$(title)" == $1 ]]; }
frames() { ls "$work/cap" 2>/dev/null | wc -l; }
at_least() { [ "$(frames)" -ge "$1" ]; }
exited() { [ -s "$work/exit" ]; }

tm new-session -d -s qel -x 120 -y 40 -e LANG=C.UTF-8 -e PS1='$ ' "bash --norc --noprofile"
tm set -g status off
tm send-keys -t qel "printf '\\e]2;before\\a'; clear" Enter
wait_for 30 titled before || fail "tmux keeps no pane title"
tm send-keys -t qel "cd '$bin' && QEL_HOST=terminal QEL_FPS=20 QEL_SEED=4 QEL_KEYS=pause@40 QEL_CAPTURE='$work/cap' ./goldbob; echo \$? > '$work/exit'" Enter

wait_for 30 titled 'qel · goldbob · paused at 40' || fail "pause@40 did not hold at 40"
sleep 1
[ "$(frames)" = 40 ] || fail "held at 40, but $(frames) frames captured"

tm send-keys -t qel .
wait_for 30 titled 'qel · goldbob · paused at 41' || fail "'.' did not step one test"
sleep 0.5
[ "$(frames)" = 41 ] || fail "a step captured $(frames) frames, expected 41"
# Ten at once, which the host reads in one go: ten steps.
tm send-keys -t qel ..........
wait_for 30 titled 'qel · goldbob · paused at 51' || fail "ten '.' at once did not step ten tests"
sleep 0.5
[ "$(frames)" = 51 ] || fail "ten steps captured $(frames) frames, expected 51"
tm send-keys -t qel '['
wait_for 30 titled 'qel · goldbob · paused at 51 · ½×' || fail "'[' did not halve the speed"
tm send-keys -t qel ']'
wait_for 30 titled 'qel · goldbob · paused at 51' || fail "']' did not double it again"

tm send-keys -t qel a
wait_for 30 titled 'qel · goldbob (any key ends)' || fail "a key did not resume, or the title did not come back"
wait_for 30 at_least 60 || fail "no frames after the resume"
exited && fail "the key that resumed reached goldbob"

tm send-keys -t qel C-s
wait_for 30 titled 'qel · goldbob · paused at *' || fail "Ctrl+S did not hold"
held=$(title | sed 's/.*paused at //')
sleep 0.5
[ "$(frames)" = "$held" ] || fail "held at $held, but $(frames) frames captured"
tm send-keys -t qel Space
wait_for 30 titled 'qel · goldbob (any key ends)' || fail "a space did not resume"
exited && fail "the space that resumed reached goldbob"
tm send-keys -t qel Space
wait_for 30 exited || fail "a second space did not end goldbob"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"
echo "terminal: held at 40, stepped to 41 and 51, resumed, held again at $held by Ctrl+S"
