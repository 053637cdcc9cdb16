# What the test scripts share. Each script starts with
#   . "$(dirname "$0")/../support/lib.sh"
# and gets: a temporary folder $work (removed at exit, kept with KEEP=1), the Python modules
# of tests/support on PYTHONPATH, and the helpers below. Scripts are run by ctest as
# `bash SCRIPT BIN_DIR`; 77 is ctest's skip.
set -u
support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PYTHONPATH=$support${PYTHONPATH:+:$PYTHONPATH} PYTHONDONTWRITEBYTECODE=1
work=$(mktemp -d)
failures=0
exit_actions=()

# stop_job PID: ends the background job PID if it is still one of this script's: a process
# number that has ended may by now be another program's.
stop_job() { jobs -pr | grep -qx "$1" && kill "$1"; }
# at_exit COMMAND: run COMMAND (a string) when the script ends, newest first.
at_exit() { exit_actions=("$1" "${exit_actions[@]}"); }
run_exit_actions() {
  local action
  for action in "${exit_actions[@]}"; do eval "$action" 2>/dev/null; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap run_exit_actions EXIT

# skip WHY: the test cannot run here (77), except in CI, where tools/deps.sh --dev installed all.
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
# need TOOL...: skip unless each is on PATH.
need() { local tool; for tool in "$@"; do command -v "$tool" >/dev/null || skip "no $tool"; done; }
# need_pil: skip unless Debian's python3 with PIL is there (the python3 on PATH may be another).
need_pil() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "no python3-pil"; }

# fail MESSAGE: one failure, said; the script goes on. finish: ends with the verdict.
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# die MESSAGE: one failure that ends the script at once.
die() { echo "FAIL: $*"; exit 1; }
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "${1:-all passed}"
  exit 0
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds (true), or false once the time is up.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  while ((tenths-- > 0)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Waits are deadlines with room for a machine four times slower than an idle one, and each
# says what it waited for when it gives up; a condition that holds ends the wait at once.

# wait_exit SECONDS PID: until the background job PID ends, its exit code then in $code;
# false, the job still running, once the time is up.
wait_exit() {
  wait_for "$1" eval "! kill -0 $2 2>/dev/null" || return 1
  wait "$2"
  code=$?
  return 0
}

# titles_of WINDOW: every title the X window WINDOW takes from now on is kept, so that a
# title that stands only for a moment (a notice, one second of a recording's time) is found
# however late the test looks (had_title).
titles_of() {
  xprop -spy -id "$1" _NET_WM_NAME >>"$work/titles.x" 2>/dev/null &
  at_exit "stop_job $!"
  titles_so_far() { sed 's/^[^"]*"//; s/"$//' "$work/titles.x"; }
}
# pane_titles_of TM PANE: the same for a tmux pane, from the bytes written to it (TM is the
# test's tmux command).
pane_titles_of() {
  "$1" pipe-pane -o -t "$2" "cat >> '$work/titles.pane'"
  titles_so_far() { grep -a -o $'\e]2;[^\a]*' "$work/titles.pane" 2>/dev/null | cut -c5-; }
}
# forget_titles: the titles kept so far are dropped, so that had_title sees only those to come
# (those of a run started next).
forget_titles() { : >"$work/titles.x"; : >"$work/titles.pane"; }
# had_title PATTERN: some title kept so far matched PATTERN (a shell pattern).
had_title() {
  local line
  while IFS= read -r line; do [[ $line == $1 ]] && return 0; done < <(titles_so_far)
  return 1
}

# start_xvfb WxHxD: a private X server on a display number no other server holds, DISPLAY set
# to it, killed at exit; $xvfb is its process. -noreset: by default an X server resets when its
# last client leaves, and a client that connects meanwhile (a program started just after an
# xdotool or xwininfo call ended) is refused, which a busy machine makes likely.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  at_exit "stop_job $xvfb"
  wait_for 40 test -s "$work/display" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(cat "$work/display")
}

# start_openbox: a window manager on $DISPLAY, killed at exit, once it manages the screen:
# fullscreen, and a window's place and frame, are a window manager's to give.
start_openbox() {
  need openbox xprop
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  local wm=$!
  at_exit "stop_job $wm"
  managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 40 managed || die "openbox did not start: $(cat "$work/openbox.log")"
}

# client_geometry NAME PID: true once the X client PID's window of resource name NAME is
# mapped at its size, "X Y WIDTH HEIGHT" then in $geometry, or once PID has ended ($geometry
# empty). For a terminal, whose title is the program's while it runs.
client_geometry() {
  local id
  id=$(xdotool search --classname "$1" 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] || ! kill -0 "$2" 2>/dev/null
}

# resume_then_end X Y PROGRAM NEXT KEY: with the pointer at X,Y (keys go to the window under
# it), a key resumes the held PROGRAM and never reaches it, so capture NEXT comes; KEY then
# ends it, with 0 in $work/exit.
resume_then_end() {
  xdotool mousemove "$1" "$2"
  xdotool key a
  wait_for 60 test -f "$work/cap/$4.png" || die "a key did not resume $3"
  xdotool key "$5"
  wait_for 60 test -s "$work/exit" || die "$5 did not end $3"
  [ "$(cat "$work/exit")" = 0 ] || die "$3 ended with $(cat "$work/exit")"
}

# window_geometry TITLE: "X Y WIDTH HEIGHT" of the window named TITLE, or nothing.
window_geometry() {
  xwininfo -name "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width/{w=$2} /Height/{h=$2} END{if (w) print x, y, w, h}'
}
