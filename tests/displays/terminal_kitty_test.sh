#!/usr/bin/env bash
# The terminal host in a real kitty under Xvfb, drawing with kitty's graphics protocol: a
# screenshot of goldbob a few seconds in shows one of the frames it captured, scaled by the
# terminal to the picture's region, in at least 99% of the pixels; after the run no image
# is left on the screen. Usage: terminal_kitty_test.sh BIN_DIR. Exit 77 without its tools,
# except in CI.
. "$(dirname "$0")/../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb kitty import
need_pil
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

# Two frames a second, so that a screenshot catches a frame standing still. kitty draws
# with OpenGL, in software under Xvfb; its background is black, the picture never is.
LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=8 -o remember_window_size=no \
  -o initial_window_width=1000 -o initial_window_height=700 -o window_padding_width=0 \
  --title qel-kitty-test sh -c "cd '$work' && QEL_HOST=terminal QEL_TERMINAL_IMAGE=kitty \
  QEL_FPS=2 QEL_SEED=5 QEL_KEYS=key@40 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit; \
  sleep 60" >"$work/kitty.log" 2>&1 &
kitty=$!
at_exit "kill $kitty"
for _ in $(seq 300); do [ -f "$work/cap/000007.png" ] && break; sleep 0.05; done
[ -f "$work/cap/000007.png" ] || { echo "FAIL: goldbob did not start in kitty"; cat "$work/kitty.log"; exit 1; }

/usr/bin/python3 - "$work" <<'PY'
import glob, subprocess, sys, time
from PIL import Image, ImageChops
work = sys.argv[1]
best = (0, None, None)
for attempt in range(8):
    time.sleep(0.2)
    subprocess.run(["import", "-window", "root", f"{work}/shot.png"], check=True)
    shot = Image.open(f"{work}/shot.png").convert("RGB")
    box = shot.convert("L").point(lambda v: 255 if v else 0).getbbox()
    if box is None: continue
    region = shot.crop(box)
    # Newest first: the screenshot shows one of the frames captured so far.
    for name in sorted(glob.glob(f"{work}/cap/*.png"), reverse=True)[:6]:
        want = Image.open(name).convert("RGB").resize((box[2] - box[0], box[3] - box[1]), Image.NEAREST)
        differ = ImageChops.difference(region, want).point(lambda v: 255 if v else 0).convert("L")
        equal = 1 - sum(differ.histogram()[1:]) / (region.width * region.height)
        if equal > best[0]: best = (equal, name, box)
    if best[0] >= 0.99: break
equal, name, box = best
if equal < 0.99:
    sys.exit(f"FAIL: at best {equal:.2%} of the picture's pixels equal {name} in {box}")
w, h = box[2] - box[0], box[3] - box[1]
if abs(w / h - 4 / 3) > 0.02: sys.exit(f"FAIL: the picture is {w}x{h}, not 4:3")
print(f"kitty shows {name} at {w}x{h}, {equal:.2%} of its pixels exact")
PY
[ $? -eq 0 ] || exit 1
for _ in $(seq 200); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "FAIL: goldbob did not end with 0"; exit 1; }
sleep 0.5
# Given back: the shell's screen, black but for a line or two of text, no picture left.
import -window root "$work/after.png"
/usr/bin/python3 - "$work/after.png" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
lit = sum(1 for p in shot.getdata() if p != (0, 0, 0)) / (shot.width * shot.height)
if lit > 0.01: sys.exit(f"FAIL: {lit:.1%} of the screen is still lit after the run: an image left behind")
print("nothing left on the screen after the run")
PY
