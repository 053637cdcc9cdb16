#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb, as a VT340 with 256 colour registers, left
# to choose by itself (it answers the device attributes with sixel): a screenshot of goldbob
# a few seconds in shows one of the frames it captured, scaled to the picture's region, in
# at least 99% of the pixels, with each colour as sixel's percent carries it; after the run
# the picture is gone with the alternate screen. Usage: terminal_sixel_test.sh BIN_DIR.
# Exit 77 without its tools, except in CI.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xterm xwininfo xdotool import
need_pil
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"
start_xvfb 1280x800x24
cp "$bin/goldbob.raw" "$work/"

# Two frames a second, so that a screenshot catches a frame standing still. xterm's
# background is white; the picture has none.
xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -b 0 -fa 'DejaVu Sans Mono' -fs 8 \
  -geometry 160x50+0+0 -name qelsixel -e sh -c "cd '$work' && QEL_HOST=terminal \
  QEL_FPS=2 QEL_SEED=5 QEL_KEYS=key@40 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit; \
  sleep 60" 2>"$work/xterm.log" &
xterm=$!
at_exit "kill $xterm"
geometry=""
for _ in $(seq 150); do
  # Found by its resource name (the title is the program's while it runs), once mapped at
  # its size.
  id=$(xdotool search --classname qelsixel 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w > 100) print x, y, w, h}')
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "FAIL: no xterm"; cat "$work/xterm.log"; exit 1; }
for _ in $(seq 300); do [ -f "$work/cap/000007.png" ] && break; sleep 0.05; done
[ -f "$work/cap/000007.png" ] || { echo "FAIL: goldbob did not start in xterm"; exit 1; }

/usr/bin/python3 - "$work" $geometry <<'PY'
import glob, subprocess, sys, time
from PIL import Image, ImageChops
work, x0, y0, w, h = sys.argv[1], *map(int, sys.argv[2:])
# A colour as a sixel colour register holds it (in percent) and xterm shows it (through
# 16 bits a channel).
def through(v): return ((v * 100 + 127) // 255 * 65535 + 50) // 100 >> 8
best = (0, None, None)
for attempt in range(8):
    time.sleep(0.2)
    subprocess.run(["import", "-window", "root", f"{work}/shot.png"], check=True)
    # Inside the window's border: the picture is what is not xterm's white.
    window = Image.open(f"{work}/shot.png").convert("RGB").crop((x0 + 1, y0 + 1, x0 + w - 1, y0 + h - 1))
    box = window.point(lambda v: 0 if v == 255 else 255).convert("L").point(lambda v: 255 if v else 0).getbbox()
    if box is None: continue
    region = window.crop(box)
    for name in sorted(glob.glob(f"{work}/cap/*.png"), reverse=True)[:6]:
        frame = Image.open(name).convert("RGB").point(through)
        want = frame.resize((box[2] - box[0], box[3] - box[1]), Image.NEAREST)
        differ = ImageChops.difference(region, want).point(lambda v: 255 if v else 0).convert("L")
        equal = 1 - sum(differ.histogram()[1:]) / (region.width * region.height)
        if equal > best[0]: best = (equal, name, box)
    if best[0] >= 0.99: break
equal, name, box = best
if equal < 0.99:
    sys.exit(f"FAIL: at best {equal:.2%} of the picture's pixels equal {name} in {box}")
bw, bh = box[2] - box[0], box[3] - box[1]
if abs(bw / bh - 4 / 3) > 0.02: sys.exit(f"FAIL: the picture is {bw}x{bh}, not 4:3")
print(f"xterm shows {name} at {bw}x{bh} in sixel, {equal:.2%} of its pixels exact")
PY
[ $? -eq 0 ] || exit 1
for _ in $(seq 200); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "FAIL: goldbob did not end with 0"; exit 1; }
sleep 0.5
import -window root "$work/after.png"
/usr/bin/python3 - "$work/after.png" $geometry <<'PY'
import sys
from PIL import Image
x0, y0, w, h = map(int, sys.argv[2:])
shot = Image.open(sys.argv[1]).convert("RGB").crop((x0 + 1, y0 + 1, x0 + w - 1, y0 + h - 1))
blue = sum(1 for (r, g, b) in shot.getdata() if b > 40 and r < 30 and g < 30) / (shot.width * shot.height)
if blue > 0.01: sys.exit(f"FAIL: {blue:.1%} of the window still shows goldbob's sky after the run")
print("the picture went with the alternate screen")
PY
