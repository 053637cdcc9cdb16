#!/usr/bin/env bash
# Ctrl+F12 in the terminal host, in a private tmux server (which sends it as xterm does, CSI
# 24;5~): the last second shown is saved as an animated PNG (the key format) that decodes to the
# 70 captures up to the key, each exact; the pane's title says so, and shadebob, which any other
# key ends, keeps running until a space ends it.
. "$(dirname "$0")/../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux
need_pil
socket=qellast-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit 'tm kill-server'
fail() { cat "$work/err" 2>/dev/null; die "$*"; }  # every failure here ends the test
one() { compgen -G "$work/shots/$1" >/dev/null; }
alternate() { [ "$(tm display -p -t qel '#{alternate_on}')" = 1 ]; }
exited() { [ -s "$work/exit" ]; }
captured() { [ -f "$work/cap/$(printf %06d "$1").png" ]; }

tm new-session -d -s qel -x 120 -y 40 -e LANG=C.UTF-8 -e PS1='$ ' "bash --norc --noprofile"
tm set -g status off
pane_titles_of tm qel
mkdir -p "$work/cap"
tm send-keys -t qel "QEL_HOST=terminal QEL_SEED=2 QEL_LAST=1 QEL_KEY_FORMAT=png QEL_SIZE=320x200 QEL_SHOTS='$work/shots' QEL_CAPTURE='$work/cap' '$bin/shadebob' 2>'$work/err'; echo \$? > '$work/exit'" Enter
wait_for 30 alternate || fail "shadebob did not take the terminal"
wait_for 120 captured 150 || fail "shadebob did not show 150 frames"

tm send-keys -t qel C-F12
wait_for 60 one 'shadebob-*.png' || fail "Ctrl+F12 saved no file"
png=$(ls "$work/shots/"*.png)
name=$(basename "$png")
wait_for 30 had_title "saved $name (70 frames, 1.0 s)*" || fail "no title said 'saved $name (70 frames, 1.0 s)'"
exited && fail "Ctrl+F12 ended shadebob"

tm send-keys -t qel Space
wait_for 30 exited || fail "a space did not end shadebob"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"
grep -qx "qel: saved $png (70 frames, 1.0 s)" "$work/err" || fail "no line said $name was saved"
/usr/bin/python3 "$(dirname "$0")/last_check.py" "$png" "$work/cap" 70 || fail "$name is not the last 70 captures"
echo "Ctrl+F12 in tmux saved $name"
