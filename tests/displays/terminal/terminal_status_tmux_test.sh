#!/usr/bin/env bash
# The terminal host's title and status line in a private tmux server, qel left to choose the
# way of drawing by itself: the pane's title is qel's own for the whole run (tmux would take
# kitty's question for one, so it is not asked there); the status line under the picture
# says the effect, REC and its length, and where the run is held; and the frames captured
# meanwhile are those a run without a terminal captures, the status line in none of them.
# Usage: terminal_status_tmux_test.sh BIN_DIR. Exit 77 without tmux, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux

socket=qelstatus-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit "tm kill-server"
# Every failure ends the run: what follows needs what went before.
fail() { echo "FAIL: $*"; echo "title: $(title); status line: $(status)"; exit 1; }
title() { tm display -p -t qel '#{pane_title}'; }
titled() { [[ "$(title)" == $1 ]]; }
status() { tm capture-pane -p -t qel | tail -1; }
says() { status | grep -qE -- "$1"; }
exited() { [ -s "$work/exit" ]; }

# Waits are for a machine four times slower than this one, and end as soon as they can.
tm new-session -d -s qel -x 160 -y 50 -e LANG=C.UTF-8 -e COLORTERM=truecolor -e PS1='$ ' \
  "bash --norc --noprofile"
tm set -g status off
cp "$bin/goldbob.raw" "$work/"
tm send-keys -t qel "cd '$work' && QEL_HOST=terminal QEL_FPS=20 QEL_SEED=4 \
QEL_CAPTURE='$work/cap' QEL_RECORD='$work/run.gif' '$bin/goldbob'; echo \$? > '$work/exit'" Enter

# qel's title, with the recording's notice before it now and then.
ours='*qel · goldbob (any key ends)'
wait_for 20 titled "$ours" || fail "the pane's title is not qel's"
wait_for 20 says '^qel · goldbob \(any key ends\) · ● REC 0:0[1-9]' ||
  fail "no REC in the status line"
for _ in 1 2 3 4 5; do
  titled "$ours" || fail "the pane's title changed during the run"
  sleep 0.2
done

tm send-keys -t qel C-s
wait_for 20 says '^qel · goldbob · paused at [0-9]+ · ● REC 0:[0-9]{2}$' ||
  fail "the status line does not say where it is held, with REC"
held=$(status | sed -E 's/.*paused at ([0-9]+).*/\1/')
wait_for 20 titled "qel · goldbob · paused at $held" || fail "the title does not say it is held at $held"
tm send-keys -t qel Space
wait_for 20 says '^qel · goldbob \(any key ends\) · ● REC' || fail "the space did not resume"
tm send-keys -t qel Space
wait_for 20 exited || fail "a second space did not end goldbob"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"

# The same frames without a terminal: each capture byte for byte.
frames=$(ls "$work/cap" | wc -l)
[ "$frames" -gt "$held" ] || fail "$frames frames captured, held at $held"
(cd "$work" && QEL_HOST=headless QEL_SEED=4 QEL_KEYS=key@$((frames + 1)) QEL_CAPTURE="$work/ref" \
  "$bin/goldbob" >/dev/null 2>&1) || fail "the headless run failed"
for frame in "$work"/cap/*.png; do
  cmp -s "$frame" "$work/ref/$(basename "$frame")" ||
    fail "$(basename "$frame") differs from the run without a terminal"
done
echo "the pane titled qel's own; REC and paused at $held in the status line; $frames frames as without a terminal"
