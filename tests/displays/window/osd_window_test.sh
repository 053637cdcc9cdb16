#!/usr/bin/env bash
# The window's on-screen display under Xvfb with a window manager. Fullscreen at 1920x1080,
# shadebob held at 140 while it records: the screen is exactly the capture's frame 140 scaled
# to fill it, with "paused at 140 · ● REC 0:02" in the bar beside it (as qel_osd_band draws
# what the window must show). The capture, the F12 PNG taken while held and the recording of
# that run equal, byte for byte, those of the same run with --osd off, whose screen is the
# frame alone. In a 960x720 window, which has no bars, the band lies over the picture's
# corner, and held at 420 the window is the frame with "paused at 420" laid over it once,
# nothing left of the keys shown over the moving picture at the start.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool xwininfo import
need_pil
start_xvfb 1920x1080x24
start_openbox
check() { /usr/bin/python3 "$(dirname "$0")/osd_check.py" "$@"; }
program=""
at_exit '[ -n "$program" ] && stop_job $program'
# Every failure ends the test: what follows needs what went before.
fail() { [ -n "${dir:-}" ] && cat "$dir/out"; die "$*"; }

window=""
held_at() {
  window=$(xdotool search --name 'shadebob' 2>/dev/null | head -1)
  [ -n "$window" ] && [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "qel · shadebob · paused at $1"* ]]
}
client() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    END{print x, y}'
}
# The window soon shows what qel_osd_band draws for WIDTH HEIGHT FRAME LINES...
shows() {
  local width=$1 height=$2 frame=$3
  shift 3
  check ppm "$frame" "$dir/frame.ppm"
  "$bin/qel_osd_band" "$width" "$height" "$dir/frame.ppm" "$dir/want.ppm" "$@" ||
    fail "qel_osd_band drew nothing"
  looks() {
    import -window root "$dir/shot.png" &&
      check window "$dir/shot.png" "$dir/want.ppm" $(client) >"$dir/check" 2>&1
  }
  wait_for 60 looks || { cat "$dir/check"; fail "the window is not the frame with: $*"; }
}

# fullscreen OSD: shadebob held at 140 as it records; the screen looked at, F12 taken while
# held, a key to go on and key@200 to end it.
fullscreen() {
  dir=$work/osd-$1
  mkdir -p "$dir"
  QEL_HOST=window QEL_FULLSCREEN=on QEL_OSD=$1 QEL_FPS=70 QEL_SEED=5 QEL_KEYS=pause@140,key@200 \
    QEL_CAPTURE="$dir/cap" QEL_RECORD="$dir/run.webp" QEL_SHOTS="$dir/shots" \
    "$bin/shadebob" >"$dir/out" 2>&1 &
  program=$!
  xdotool mousemove 5 1075  # in the bar under the display: no readout
  wait_for 120 held_at 140 || fail "osd $1: no window held at 140"
  if [ "$1" = on ]; then
    shows 1920 1080 "$dir/cap/000140.png" "paused at 140 · ● REC 0:02"
  else
    shows 1920 1080 "$dir/cap/000140.png"
  fi
  xdotool key --window "$window" F12
  wait_for 60 compgen -G "$dir/shots/*.png" >/dev/null || fail "osd $1: F12 saved nothing"
  xdotool key --window "$window" a
  wait_exit 120 $program || fail "osd $1: shadebob did not end at 200"
  program=""
  [ $code -eq 0 ] || fail "osd $1: exit code $code"
}
fullscreen on
fullscreen off

for file in $(cd "$work/osd-off/cap" && ls); do
  cmp -s "$work/osd-on/cap/$file" "$work/osd-off/cap/$file" || die "the capture's $file differs"
done
[ "$(ls "$work/osd-on/cap" | wc -l)" = 200 ] || die "expected 200 frames captured"
cmp "$work/osd-on/run.webp" "$work/osd-off/run.webp" || die "the recordings differ"
cmp "$work/osd-on"/shots/*.png "$work/osd-off"/shots/*.png || die "the F12 PNGs differ"

# In a window with no bars, at two frames a second: while the keys show over the picture at the
# start, the window is a frame with the band laid over it once (from the third frame on, so
# that a band laid again on each frame would have darkened); held at 20, the frame with
# "paused at 20", nothing of the keys left.
dir=$work/windowed
mkdir -p "$dir"
QEL_HOST=window QEL_FPS=2 QEL_SEED=5 QEL_KEYS=pause@20 QEL_CAPTURE="$dir/cap" \
  "$bin/shadebob" >"$dir/out" 2>&1 &
program=$!
xdotool mousemove 0 0  # off the window
keys="Pause or Ctrl+S holds · F12 shoots · Shift+F12 records · Ctrl+F12 saves the last seconds"
found() { window=$(xdotool search --name 'shadebob' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 120 found || fail "windowed: no window"
running_band() {
  local newest
  newest=$(ls "$dir/cap" 2>/dev/null | tail -1)
  [[ $newest > 000002.png ]] || return 1
  import -window root "$dir/shot.png"
  for frame in $(ls "$dir/cap" | tail -2); do
    check ppm "$dir/cap/$frame" "$dir/frame.ppm"
    "$bin/qel_osd_band" 960 720 "$dir/frame.ppm" "$dir/want.ppm" "" "" "" "" "$keys" || return 1
    check window "$dir/shot.png" "$dir/want.ppm" $(client) >/dev/null 2>&1 && return 0
  done
  return 1
}
wait_for 30 running_band || fail "windowed: the keys over a running picture are not the frame and the band"
wait_for 120 held_at 20 || fail "windowed: no window held at 20"
shows 960 720 "$dir/cap/000020.png" "paused at 20"
xdotool key --window "$window" a
xdotool key --window "$window" a 2>/dev/null  # its release finds the window gone
wait_exit 60 $program || fail "windowed: two keys did not end shadebob"
program=""
echo "the display showed the state beside and over the picture; capture, F12 and recording unchanged by it"
