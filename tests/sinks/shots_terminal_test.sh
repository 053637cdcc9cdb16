#!/usr/bin/env bash
# F12 and Shift+F12 in the terminal host, in a private tmux server: a PNG and then a GIF
# appear in QEL_SHOTS, the pane's title says what was saved for two seconds and then is the
# title before, and "● REC" with the time while recording, and shadebob, which any other key
# ends, keeps running until a space ends it.
. "$(dirname "$0")/../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux
socket=qelshots-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit 'tm kill-server'
fail() { die "$*"; }  # every failure here ends the test
one() { compgen -G "$work/shots/$1" >/dev/null; }
title() { tm display -p -t qel '#{pane_title}'; }
alternate() { [ "$(tm display -p -t qel '#{alternate_on}')" = 1 ]; }
exited() { [ -s "$work/exit" ]; }

tm new-session -d -s qel -x 120 -y 40 -e LANG=C.UTF-8 -e PS1='$ ' "bash --norc --noprofile"
tm set -g status off
tm send-keys -t qel "printf '\\e]2;before\\a'; clear" Enter
wait_for 30 eval '[ "$(title)" = before ]' || fail "tmux keeps no pane title"
pane_titles_of tm qel
tm send-keys -t qel "QEL_HOST=terminal QEL_FPS=30 QEL_SEED=2 QEL_SHOTS='$work/shots' '$bin/shadebob'; echo \$? > '$work/exit'" Enter
wait_for 30 alternate || fail "shadebob did not take the terminal"

tm send-keys -t qel F12
wait_for 30 one 'shadebob-*.png' || fail "F12 saved no PNG"
name=$(basename "$(ls "$work/shots/"*.png)")
[[ $name =~ ^shadebob-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "PNG named $name"
running='qel · shadebob (any key ends)'
wait_for 30 had_title "saved $name - $running" || fail "no title said 'saved $name - $running'"
wait_for 30 eval '[ "$(title)" = "$running" ]' || fail "the title still says '$(title)'"
exited && fail "F12 ended shadebob"

tm send-keys -t qel S-F12
wait_for 30 had_title "● REC 0:00 shadebob-* (Shift+F12 stops) - $running" ||
  fail "no title said '● REC 0:00 shadebob-… (Shift+F12 stops) - $running'"
# Past the two seconds a notice lasts, the time still shows.
wait_for 60 had_title "● REC 0:03 - $running" || fail "no title said '● REC 0:03 - $running'"
tm send-keys -t qel S-F12
wait_for 30 one 'shadebob-*.gif' || fail "Shift+F12 twice saved no GIF"
gif=$(basename "$(ls "$work/shots/"*.gif)")
[ "$(head -c 6 "$work/shots/$gif")" = GIF89a ] || fail "$gif is no GIF"
exited && fail "Shift+F12 ended shadebob"

tm send-keys -t qel Space
wait_for 30 exited || fail "a space did not end shadebob"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"
[ "$(title)" = before ] || fail "the title after the run is '$(title)'"

# SIGHUP while QEL_RECORD records: the terminal is given back, the GIF completed with the
# frames so far, and the program ends by the signal.
rm -f "$work/exit"
tm send-keys -t qel "sh -c 'echo \$\$ > \"$work/pid\"; QEL_HOST=terminal QEL_FPS=30 QEL_SEED=2 QEL_RECORD=\"$work/hup.gif\" exec \"$bin/shadebob\"' 2>'$work/err'; echo \$? > '$work/exit'" Enter
wait_for 60 had_title "● REC 0:01 - $running" || fail "no title said '● REC 0:01 - $running'"
kill -HUP "$(cat "$work/pid")"
wait_for 30 exited || fail "SIGHUP did not end shadebob"
[ "$(cat "$work/exit")" = $((128 + 1)) ] || fail "expected the end by SIGHUP (129), got $(cat "$work/exit")"
grep -q "^qel: saved $work/hup.gif (" "$work/err" || fail "no line says hup.gif was saved: $(cat "$work/err")"
[ "$(head -c 6 "$work/hup.gif")" = GIF89a ] || fail "hup.gif is no GIF"
wait_for 30 eval '! alternate' || fail "the terminal was not given back"
[ "$(title)" = before ] || fail "the title after SIGHUP is '$(title)'"
echo "F12 saved $name, Shift+F12 saved $gif; the title came back; SIGHUP completed hup.gif"
