#!/usr/bin/env bash
# Seek, step back and the views in the window under Xvfb with a window manager, fullscreen at
# 1920x1080 (the display in the bar, the picture whole): flat --at 5000 opens held at the
# frame a plain run captured at 5000, ',' shows 4999; then, held, X lights exactly the pixels
# of colour 0, a click on the picture those of the colour under it, Right the colour after,
# and D the pixels changed since 4998, the rest dimmed; D again shows the picture, and a key
# goes on.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool import
need_pil
start_xvfb 1920x1080x24
start_openbox
check() { /usr/bin/python3 "$(dirname "$0")/osd_check.py" "$@"; }
program=""
at_exit '[ -n "$program" ] && stop_job $program'
fail() { cat "$work/out"; die "$*"; }
cap() { echo "$work/cap/$(printf %06d "$1").png"; }

cd "$bin" || exit 1  # flat reads its texture there
QEL_HOST=headless QEL_SEED=4 QEL_FROM=4998 QEL_LENGTH=5000 QEL_CAPTURE="$work/cap" ./flat \
  >/dev/null 2>&1 || die "the headless run to capture from failed"

QEL_HOST=window QEL_FULLSCREEN=on QEL_SEED=4 QEL_AT=5000 ./flat >"$work/out" 2>&1 &
program=$!
window=""
titled() {
  window=$(xdotool search --name 'flat' 2>/dev/null | head -1)
  [ -n "$window" ] && [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == $1 ]]
}
# shows KIND ARGS...: a screenshot soon shows the picture as osd_check.py KIND says.
shows() {
  local kind=$1
  shift
  looks() { import -window root "$work/shot.png" && check "$kind" "$work/shot.png" "$@" >"$work/check" 2>&1; }
  wait_for 30 looks "$@" || { cat "$work/check"; fail "$kind $*: see above"; }
}
key() { xdotool key --window "$window" "$1"; }

xdotool mousemove 5 1075  # in the bar: off the picture
wait_for 120 titled 'qel · flat · paused at 5000*' || fail "--at 5000 did not open held at 5000"
shows picture "$(cap 5000)"
key comma
wait_for 60 titled 'qel · flat · paused at 4999*' || fail "',' did not step back to 4999"
shows picture "$(cap 4999)"

key x
shows xray "$(cap 4999)" 0
# A click at the middle of pixel 100,70 (4.5 screen pixels wide, 5.4 tall a pixel, from 240).
index=$(/usr/bin/python3 -c "from PIL import Image; print(Image.open('$(cap 4999)').getpixel((100, 70)))")
xdotool mousemove 692 380 click 1
shows xray "$(cap 4999)" "$index"
key Right
shows xray "$(cap 4999)" $(((index + 1) % 256))
key d
shows difference "$(cap 4999)" "$(cap 4998)"
key d
shows picture "$(cap 4999)"
titled 'qel · flat · paused at 4999*' || fail "the view keys went on: $(xdotool getwindowname "$window")"

key space  # goes on, and flat never sees it
wait_for 30 titled 'qel · flat (Esc ends)*' || fail "a key did not go on"
xdotool keydown --window "$window" Escape
sleep 0.3
xdotool keyup --window "$window" Escape 2>/dev/null  # to a window that may be gone
wait_exit 60 $program || fail "Esc did not end flat"
program=""
[ $code -eq 0 ] || fail "flat ended with $code"
echo "held at 5000 and 4999 as captured; the x-ray and the difference light what the capture says"
