#!/usr/bin/env bash
# Seek and step back in the terminal host, in a private tmux server: flat --at 5000 opens held
# at the frame a plain run captured at 5000 (the pane checked cell by cell), ',' shows 4999,
# and a key goes on, swallowed, until Esc ends it.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux python3

socket=qelseek-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit "tm kill-server"
fail() { echo "FAIL: $*"; echo "title: $(title)"; cat "$work/pane.check" 2>/dev/null; exit 1; }
title() { tm display -p -t qel '#{pane_title}'; }
titled() { [[ "$(title)" == $1 ]]; }
exited() { [ -s "$work/exit" ]; }
cap() { echo "$work/cap/$(printf %06d "$1").png"; }
# The pane soon shows frame N.
pane_shows() {
  tm capture-pane -e -p -t qel >"$work/pane"
  python3 "$(dirname "$0")/tmux_pane_check.py" true "$work/pane" "$(cap "$1")" >"$work/pane.check" 2>&1
}

cd "$bin" || exit 1
QEL_HOST=headless QEL_SEED=4 QEL_FROM=4998 QEL_LENGTH=5000 QEL_CAPTURE="$work/cap" ./flat \
  >/dev/null 2>&1 || die "the headless run to capture from failed"

tm new-session -d -s qel -x 160 -y 50 -e COLORTERM=truecolor -e LANG=C.UTF-8 -e PS1='$ ' \
  "bash --norc --noprofile"
tm set -g status off
tm send-keys -t qel "cd '$bin' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=cells QEL_SEED=4 QEL_AT=5000 ./flat; echo \$? > '$work/exit'" Enter

wait_for 120 titled 'qel · flat · paused at 5000' || fail "--at 5000 did not open held at 5000"
wait_for 60 pane_shows 5000 || fail "held at 5000, the pane is not the frame captured there"
tm send-keys -t qel ,
wait_for 60 titled 'qel · flat · paused at 4999' || fail "',' did not step back to 4999"
wait_for 60 pane_shows 4999 || fail "stepped back, the pane is not frame 4999"
tm send-keys -t qel Space
wait_for 30 titled 'qel · flat (Esc ends)' || fail "a space did not go on"
exited && fail "the space that went on reached flat"
tm send-keys -t qel Escape
wait_for 60 exited || fail "Esc did not end flat"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"
echo "terminal: held at 5000 and 4999 as captured"
