#!/usr/bin/env bash
# The window's on-screen display under Xvfb with a window manager, fullscreen at 1920x1080:
# shadebob held at 140 while it records, and a screenshot shows "paused at 140 · ● REC 0:02"
# in the bar beside the picture (the band exactly as the display draws it) and the picture
# untouched (the capture's frame 140, scaled). The capture, the F12 PNG taken while held and
# the recording of that run equal, byte for byte, those of the same run with --osd off.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool import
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
  [ -n "$window" ] && [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "qel · shadebob · paused at 140"* ]]
}
shot() { import -window root "$dir/shot.png"; }
# The band, once the keys shown at the start have gone.
band_shown() { shot && check band "$dir/shot.png" "$work/band.ppm" $band_x $band_y >"$dir/band.check" 2>&1; }

read -r band_x band_y _ < <("$bin/qel_osd_band" 1920 1080 "$work/band.ppm" \
  "paused at 140 · ● REC 0:02") || die "qel_osd_band drew no band"

# run OSD: shadebob fullscreen, held at 140 as it records; the display looked at, F12 taken
# while held, a key to go on and key@200 to end it.
run() {
  dir=$work/osd-$1
  mkdir -p "$dir"
  QEL_HOST=window QEL_FULLSCREEN=on QEL_OSD=$1 QEL_FPS=70 QEL_SEED=5 QEL_KEYS=pause@140,key@200 \
    QEL_CAPTURE="$dir/cap" QEL_RECORD="$dir/run.webp" QEL_SHOTS="$dir/shots" \
    "$bin/shadebob" >"$dir/out" 2>&1 &
  program=$!
  xdotool mousemove 5 1075  # in the bar under the display: no readout
  wait_for 120 held_at || fail "osd $1: no window held at 140"
  if [ "$1" = on ]; then
    wait_for 60 band_shown || { cat "$dir/band.check"; fail "osd on: no band saying the state"; }
    check picture "$dir/shot.png" "$dir/cap/000140.png" || fail "osd on: the picture is not the frame"
  else
    shot
    check picture "$dir/shot.png" "$dir/cap/000140.png" || fail "osd off: the picture is not the frame"
    check band "$dir/shot.png" "$work/band.ppm" $band_x $band_y >/dev/null 2>&1 && fail "osd off: a band"
  fi
  xdotool key --window "$window" F12
  wait_for 60 compgen -G "$dir/shots/*.png" >/dev/null || fail "osd $1: F12 saved nothing"
  xdotool key --window "$window" a
  wait_exit 120 $program || fail "osd $1: shadebob did not end at 200"
  program=""
  [ $code -eq 0 ] || fail "osd $1: exit code $code"
}
run on
run off

for file in $(cd "$work/osd-off/cap" && ls); do
  cmp -s "$work/osd-on/cap/$file" "$work/osd-off/cap/$file" || die "the capture's $file differs"
done
[ "$(ls "$work/osd-on/cap" | wc -l)" = 200 ] || die "expected 200 frames captured"
cmp "$work/osd-on/run.webp" "$work/osd-off/run.webp" || die "the recordings differ"
cmp "$work/osd-on"/shots/*.png "$work/osd-off"/shots/*.png || die "the F12 PNGs differ"
echo "the display showed the state beside the picture; capture, F12 and recording unchanged by it"
