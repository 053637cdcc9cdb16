#!/usr/bin/env bash
# Runs one after another in one real xterm under Xvfb, a VT340 with 256 colour registers:
# flat in sixel, then in half blocks, then left to choose by itself, each ended by an Esc
# typed into the window. Each ends (sixel images left behind used to slow every later write
# in that xterm until a half-block run could no longer be ended), and the last one's picture
# is one of the frames it captured. How long each took to end after its Esc is printed for
# the record, never judged. Usage: terminal_xterm_runs_test.sh BIN_DIR. Exit 77 without its
# tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
start_xvfb 1280x800x24
cp "$bin/qel-flat.TEX" "$work/"

# In the xterm: each run in turn, its start and end (with its exit code) said in files. The
# last at two frames a second, so that a screenshot catches a frame standing still.
cat >"$work/runs.sh" <<EOF
cd '$work'
for image in sixel cells auto; do
  fps=70 capture=cap-\$image
  [ \$image = auto ] && fps=2 capture=cap
  touch started-\$image
  QEL_HOST=terminal QEL_TERMINAL_IMAGE=\$image QEL_FPS=\$fps QEL_SEED=5 QEL_CAPTURE=\$capture \
    '$bin/flat'
  echo \$? > ended-\$image
done
sleep 60
EOF
xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -b 0 -fa 'DejaVu Sans Mono' -fs 8 \
  -geometry 160x50+0+0 -name qelruns -e sh "$work/runs.sh" 2>"$work/xterm.log" &
xterm=$!
at_exit "kill $xterm"
geometry="" window=""
found() {
  window=$(xdotool search --classname qelruns 2>/dev/null | head -1)
  [ -n "$window" ] && geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
    /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] || ! kill -0 $xterm 2>/dev/null
}
# xterm's first start may build the font cache: a minute, unless it has ended.
wait_for 60 found
[ -n "$geometry" ] || { cat "$work/xterm.log"; die "no xterm window"; }

# run IMAGE FRAME: waits for run IMAGE to capture FRAME, types Esc, and waits for it to end.
run() {
  local image=$1 frame=$2 capture=cap-$1 start end
  [ "$image" = auto ] && capture=cap
  wait_for 60 test -f "$work/$capture/$frame.png" || die "$image: frame $frame never came"
  [ "$image" = auto ] && { /usr/bin/python3 "$(dirname "$0")/sixel_check.py" shows "$work" \
    $geometry || exit 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  start=$(date +%s%N)
  xdotool key Escape
  # Generous: only a hang fails here, on a machine four times slower than this one.
  wait_for 60 test -s "$work/ended-$image" || die "$image: flat did not end on Esc"
  end=$(date +%s%N)
  [ "$(cat "$work/ended-$image")" = 0 ] || die "$image: flat ended with $(cat "$work/ended-$image")"
  echo "$image: ended $(((end - start) / 1000000)) ms after Esc (measured, not judged)"
}
run sixel 000350
run cells 000350
run auto 000006
finish "sixel, half blocks and auto each ended on Esc in one xterm; the last showed its frames"
