#!/usr/bin/env bash
# The terminal host in a real kitty under Xvfb, drawing with kitty's graphics protocol: a
# screenshot of goldbob a few seconds in shows one of the frames it captured, scaled by the
# terminal to the picture's region, in at least 99% of the pixels; after the run no image
# is left on the screen. Then flat, whose frames change whole, in the same region: still
# one of its newest frames after twenty. Usage: terminal_kitty_test.sh BIN_DIR. Exit 77
# without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb kitty import
need_pil
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$bin/qel-flat.TEX" "$work/"

# run_in_kitty PROGRAM KEYS FRAME: PROGRAM at two frames a second in a kitty of its own,
# until its capture FRAME is written. kitty draws with OpenGL, in software under Xvfb; its
# background is black.
run_in_kitty() {
  rm -rf "$work/cap" "$work/exit"
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=8 -o remember_window_size=no \
    -o initial_window_width=1000 -o initial_window_height=700 -o window_padding_width=0 \
    sh -c "cd '$work' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=kitty QEL_FPS=2 QEL_SEED=5 \
    QEL_KEYS=$2 QEL_CAPTURE=cap '$bin/$1'; echo \$? > exit; sleep 60" >"$work/kitty.log" 2>&1 &
  kitty=$!
  at_exit "kill $kitty"
  wait_for 30 test -f "$work/cap/$3.png" || { cat "$work/kitty.log"; die "$1 did not start in kitty"; }
}

# shows PROGRAM [BOX]: a screenshot shows one of the six newest frames captured in at least
# 99% of the pixels of BOX (by default the lit part of the screen, which is then written
# to $work/box).
shows() {
  /usr/bin/python3 - "$work" "$1" ${2:-} <<'PY'
import glob, subprocess, sys, time
from PIL import Image, ImageChops
work, program, given = sys.argv[1], sys.argv[2], sys.argv[3:]
best = (0, None, None)
for attempt in range(8):
    time.sleep(0.2)
    subprocess.run(["import", "-window", "root", f"{work}/shot.png"], check=True)
    shot = Image.open(f"{work}/shot.png").convert("RGB")
    box = tuple(map(int, given)) if given else shot.convert("L").point(lambda v: 255 if v else 0).getbbox()
    if box is None: continue
    region = shot.crop(box)
    # Newest first: the screenshot shows one of the frames captured just now.
    for name in sorted(glob.glob(f"{work}/cap/*.png"), reverse=True)[:6]:
        want = Image.open(name).convert("RGB").resize((box[2] - box[0], box[3] - box[1]), Image.NEAREST)
        differ = ImageChops.difference(region, want).point(lambda v: 255 if v else 0).convert("L")
        equal = 1 - sum(differ.histogram()[1:]) / (region.width * region.height)
        if equal > best[0]: best = (equal, name, box)
    if best[0] >= 0.99: break
equal, name, box = best
if equal < 0.99:
    sys.exit(f"FAIL: {program}: at best {equal:.2%} of the picture's pixels equal {name} in {box}")
w, h = box[2] - box[0], box[3] - box[1]
if abs(w / h - 4 / 3) > 0.02: sys.exit(f"FAIL: {program}: the picture is {w}x{h}, not 4:3")
open(f"{work}/box", "w").write(" ".join(map(str, box)))
print(f"kitty shows {program}'s {name.split('/')[-1]} at {w}x{h}, {equal:.2%} of its pixels exact")
PY
}

run_in_kitty goldbob key@40 000007
shows goldbob || exit 1
wait_for 20 test -s "$work/exit" || die "goldbob did not end"
[ "$(cat "$work/exit")" = 0 ] || die "goldbob ended with $(cat "$work/exit")"
sleep 0.5
# Given back: the shell's screen, black but for a line or two of text, no picture left.
import -window root "$work/after.png"
/usr/bin/python3 - "$work/after.png" <<'PY' || exit 1
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
lit = sum(1 for p in shot.getdata() if p != (0, 0, 0)) / (shot.width * shot.height)
if lit > 0.01: sys.exit(f"FAIL: {lit:.1%} of the screen is still lit after the run: an image left behind")
print("nothing left on the screen after the run")
PY
kill $kitty
# flat's picture stands where goldbob's did, but is black above and below its plane.
box=$(cat "$work/box")
run_in_kitty flat esc@40 000020
shows flat "$box" || exit 1
