#!/bin/bash
# The terminal host end to end, in a private tmux server: shadebob draws in a 160x50 pane
# (checked cell by cell against the frame it captured at the same time), and whichever way
# it ends - a key, Ctrl-C, an error stop, any ending signal - the shell gets its terminal back.
# Usage: terminal_tmux_test.sh BIN_DIR. Exit 77 when tmux or python3 is missing.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need tmux python3
[ -x "$bin/shadebob" ] || die "no $bin/shadebob"

# Every session has a server of its own: a new one on the socket of a server still shutting
# down would be refused.
runs=0
socket=qeltest-$$-$runs
tm() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit 'tm kill-server'
alternate() { [ "$(tm display -p -t qel '#{alternate_on}')" = "$1" ]; }
exited() { [ -s "$work/exit" ]; }

# start COLORTERM COMMAND: a fresh 160x50 session running COMMAND in a plain shell, which
# afterwards writes the exit code and the terminal settings.
start() {
  tm kill-server 2>/dev/null
  runs=$((runs + 1))
  socket=qeltest-$$-$runs
  rm -f "$work/exit" "$work/stty" "$work/pid"
  tm new-session -d -s qel -x 160 -y 50 -e COLORTERM="$1" -e LANG=C.UTF-8 \
    -e PS1='$ ' "bash --norc --noprofile"
  tm set -g status off
  tm send-keys -t qel "cd '$work' && $2; echo \$? > '$work/exit'; stty -a > '$work/stty'" Enter
}

# given_back WHAT CODE: the run ended with CODE and the terminal is as before.
given_back() {
  wait_for 60 exited || { fail "$1: the program did not end"; return; }
  [ "$(cat "$work/exit")" = "$2" ] || fail "$1: exit code $(cat "$work/exit"), expected $2"
  wait_for 30 test -s "$work/stty" || fail "$1: stty did not run"
  alternate 0 || fail "$1: still in the alternate screen"
  [ "$(tm display -p -t qel '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden"
  grep -qw -- '-icanon' "$work/stty" && fail "$1: canonical mode is off"
  grep -qw -- '-echo' "$work/stty" && fail "$1: echo is off"
  grep -qw -- 'icanon' "$work/stty" || fail "$1: no icanon in stty -a"
}

check_pane() { python3 "$(dirname "$0")/tmux_pane_check.py" "$@"; }

# 1. The picture, held still at keyboard test 20, against the frame captured there; a key
# resumes it and the next ends it.
start truecolor "QEL_SEED=3 QEL_FPS=10 QEL_HOST=terminal QEL_KEYS=pause@20 QEL_CAPTURE='$work/cap' '$bin/shadebob'"
held_pane() {
  tm capture-pane -e -p -t qel >"$work/pane"
  check_pane true "$work/pane" "$work/cap/000020.png" >"$work/pane.check" 2>&1
}
if wait_for 60 alternate 1; then
  # The terminal may still be taking the frame it holds on.
  wait_for 60 held_pane || { cat "$work/pane.check"; fail "picture: see above"; }
  tm send-keys -t qel x
  wait_for 60 test -f "$work/cap/000021.png" || fail "a key did not resume shadebob"
  tm send-keys -t qel x
  given_back "a key" 0
else
  fail "shadebob never took the alternate screen"
fi

# 2. Ctrl-C is Ctrl-Break: exit 255, and the ^C on the normal screen.
start truecolor "QEL_HOST=terminal '$bin/shadebob'"
wait_for 60 alternate 1 || fail "Ctrl-C run: no alternate screen"
sleep 0.3
tm send-keys -t qel C-c
given_back "Ctrl-C" 255
tm capture-pane -p -t qel | grep -q '^\^C' || fail "Ctrl-C: no ^C line on the normal screen"

# 3. SIGTERM.
start truecolor "sh -c 'echo \$\$ > pid; QEL_HOST=terminal exec \"$bin/shadebob\"'"
wait_for 60 alternate 1 || fail "SIGTERM run: no alternate screen"
sleep 0.3
kill -TERM "$(cat "$work/pid")"
given_back "SIGTERM" 143

# 3b. Every other signal whose default ends the process ends it so, the terminal given back;
# SIGPIPE and SIGXFSZ are ignored (writes fail instead), so a key ends those runs.
for sig in HUP QUIT ILL TRAP ABRT BUS FPE SEGV USR1 USR2 ALRM XCPU VTALRM PROF SYS PIPE XFSZ; do
  start truecolor "sh -c 'echo \$\$ > pid; QEL_HOST=terminal exec \"$bin/shadebob\"'"
  wait_for 60 alternate 1 || { fail "SIG$sig run: no alternate screen"; continue; }
  sleep 0.3
  kill -"$sig" "$(cat "$work/pid")"
  case $sig in
    PIPE|XFSZ)
      sleep 0.3
      alternate 1 || fail "SIG$sig ended the run"
      tm send-keys -t qel x
      given_back "SIG$sig" 0 ;;
    # Under AddressSanitizer a fault goes on to its report, which ends with exit code 1.
    SEGV|BUS|FPE) given_back "SIG$sig" "$([ -n "${ASAN_OPTIONS:-}" ] && echo 1 ||
                                           echo $((128 + $(kill -l "$sig"))))" ;;
    *) given_back "SIG$sig" $((128 + $(kill -l "$sig"))) ;;
  esac
done

# 4. An error stop in mode 13h: the terminal first, then the line on the normal screen.
start truecolor "QEL_HEAP=1000 QEL_HOST=terminal '$bin/shadebob'"
given_back "error stop" 203
tm capture-pane -p -t qel | grep -q '^Runtime error 203 at ' || fail "error stop: no report line"

# 5. Without COLORTERM, the 256 colours.
start "" "QEL_SEED=3 QEL_HOST=terminal '$bin/shadebob'"
pane256() {
  tm capture-pane -e -p -t qel >"$work/pane256"
  check_pane 256 "$work/pane256" >"$work/pane256.check" 2>&1
}
if wait_for 60 alternate 1; then
  # Until the picture is there.
  wait_for 60 pane256 || { cat "$work/pane256.check"; fail "256 colours: see above"; }
  tm send-keys -t qel Enter
  given_back "256 colours" 0
else
  fail "256-colour run: no alternate screen"
fi

# 6. goldbob's balls over its background, from the bytes written: every cell sets both its
# colours within the frame it is written in, or is a blank on its background, so that no cell
# ever shows a colour an earlier frame left (no full blocks at all).
cp "$bin/goldbob.raw" "$work/"
start truecolor "QEL_SEED=5 QEL_HOST=terminal '$bin/goldbob'"
if wait_for 60 alternate 1; then
  tm pipe-pane -o -t qel "cat >> '$work/bytes'"
  sleep 2
  tm pipe-pane -t qel
  tm send-keys -t qel x
  given_back "goldbob" 0
  python3 "$(dirname "$0")/tmux_bytes_check.py" "$work/bytes" || fail "goldbob: see above"
else
  fail "goldbob never took the alternate screen"
fi

finish
