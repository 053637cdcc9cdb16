#!/usr/bin/env bash
# The terminal host's status line in a real kitty under Xvfb, read back through kitty's
# remote control: under the picture it says REC and its length, and where the run is held,
# while the screen shows the held frame; the frames captured meanwhile are those a run
# without a terminal captures, the status line in none of them.
# Usage: terminal_status_kitty_test.sh BIN_DIR. Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb kitty import
need_pil
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"
socket="unix:$work/kitty.socket"
# Every failure ends the run: what follows needs what went before.
fail() { echo "FAIL: $*"; echo "status line: $(status)"; exit 1; }
status() { kitty @ --to "$socket" get-text 2>/dev/null | grep -v '^ *$' | tail -1; }
says() { status | grep -qE -- "$1"; }
exited() { [ -s "$work/exit" ]; }

# Waits are for a machine four times slower than this one, and end as soon as they can.
LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=8 -o remember_window_size=no \
  -o initial_window_width=1000 -o initial_window_height=700 -o window_padding_width=0 \
  -o allow_remote_control=yes --listen-on "$socket" \
  sh -c "cd '$work' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=kitty QEL_FPS=20 QEL_SEED=4 \
  QEL_CAPTURE=cap QEL_RECORD=run.gif '$bin/goldbob'; echo \$? > exit; sleep 60" \
  >"$work/kitty.log" 2>&1 &
kitty=$!
at_exit "kill $kitty"
wait_for 60 says '^qel · goldbob \(any key ends\) · ● REC 0:0[1-9]' ||
  { cat "$work/kitty.log"; fail "no REC in the status line"; }

kitty @ --to "$socket" send-text '\x13'  # Ctrl+S holds
wait_for 20 says '^qel · goldbob · paused at [0-9]+ · ● REC 0:[0-9]{2}$' ||
  fail "the status line does not say where it is held, with REC"
held=$(status | sed -E 's/.*paused at ([0-9]+).*/\1/')
sleep 0.5
/usr/bin/python3 "$(dirname "$0")/kitty_check.py" shows "$work" goldbob || fail "not the held frame"
[ "$(ls "$work/cap" | wc -l)" = "$held" ] || fail "held at $held, but $(ls "$work/cap" | wc -l) frames"
kitty @ --to "$socket" send-text ' '
wait_for 20 says '^qel · goldbob \(any key ends\) · ● REC' || fail "the space did not resume"
kitty @ --to "$socket" send-text ' '
wait_for 20 exited || fail "a second space did not end goldbob"
[ "$(cat "$work/exit")" = 0 ] || fail "exit code $(cat "$work/exit")"

frames=$(ls "$work/cap" | wc -l)
(cd "$work" && QEL_HOST=headless QEL_SEED=4 QEL_KEYS=key@$((frames + 1)) QEL_CAPTURE="$work/ref" \
  "$bin/goldbob" >/dev/null 2>&1) || fail "the headless run failed"
for frame in "$work"/cap/*.png; do
  cmp -s "$frame" "$work/ref/$(basename "$frame")" ||
    fail "$(basename "$frame") differs from the run without a terminal"
done
echo "kitty: REC and paused at $held in the status line over the held frame; $frames frames as without a terminal"
