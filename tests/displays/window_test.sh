#!/usr/bin/env bash
# The window host under Xvfb: a screenshot of the window must show one of the frames the
# program captured, scaled to 4:3 with nearest-neighbour sampling; a scripted key ends it
# with exit code 0.
set -u
bin=$1
# Skipped (77) without its tools, except in CI, where tools/deps.sh installed them.
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
for tool in Xvfb xwininfo import; do command -v $tool >/dev/null || skip "no $tool"; done
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "no python3-pil"

work=$(mktemp -d)
# Xvfb picks a display number no other server holds, and says it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

# Four frames a second, so a screenshot catches a frame standing still.
QEL_HOST=window QEL_FPS=4 QEL_SEED=11 QEL_KEYS=key@24 QEL_CAPTURE="$work/cap" \
  "$bin/shadebob" >"$work/out" 2>&1 &
program=$!
# The window is titled after the program and the key that ends it.
title="qel · shadebob (any key ends)"
geometry=""
for _ in $(seq 150); do
  geometry=$(xwininfo -name "$title" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w) print x, y, w, h}')
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "FAIL: no window named '$title'"; xwininfo -root -tree | grep qel; cat "$work/out"; exit 1; }
sleep 3
import -window root "$work/shot.png"
wait $program
code=$?
[ $code -eq 0 ] || { echo "FAIL: expected exit 0, got $code"; cat "$work/out"; exit 1; }

# A Ctrl-C from the terminal is a Ctrl-Break: shadebob takes it as a key and ends with 255.
QEL_HOST=window QEL_FPS=20 "$bin/shadebob" >"$work/out-int" 2>&1 &
program=$!
sleep 1
kill -INT $program
wait $program
code=$?
[ $code -eq 255 ] || { echo "FAIL: SIGINT: expected exit 255, got $code"; cat "$work/out-int"; exit 1; }

# The X server gone: one line and exit 69 within a second, no Xlib report.
QEL_HOST=window QEL_FPS=20 "$bin/shadebob" >"$work/out-gone" 2>&1 &
program=$!
sleep 1
kill $xvfb
gone=$(date +%s%N)
wait $program
code=$?
late=$((($(date +%s%N) - gone) / 1000000))
[ $code -eq 69 ] || { echo "FAIL: X server gone: expected exit 69, got $code"; cat "$work/out-gone"; exit 1; }
[ "$(cat "$work/out-gone")" = "qel: the display closed" ] ||
  { echo "FAIL: X server gone: expected one line, got:"; cat "$work/out-gone"; exit 1; }
[ $late -lt 1000 ] || { echo "FAIL: X server gone: ended after $late ms"; exit 1; }

/usr/bin/python3 - "$work" $geometry <<'PY'
import glob, sys
from PIL import Image
work, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
if (w, h) != (960, 720):
    sys.exit(f"FAIL: expected a 960x720 window, got {w}x{h}")
shot = Image.open(f"{work}/shot.png").convert("RGB").crop((x, y, x + w, y + h))
# Sample the middle of each source pixel: 3 screen pixels wide, 3.6 tall.
points = [(sx, sy) for sy in range(0, 200, 3) for sx in range(0, 320, 3)]
best = 0
for name in sorted(glob.glob(f"{work}/cap/*.png")):
    frame = Image.open(name).convert("RGB")
    same = sum(frame.getpixel((sx, sy)) == shot.getpixel((int(sx * 3 + 1.5), int(sy * 3.6 + 1.8)))
               for sx, sy in points)
    best = max(best, same / len(points))
lit = sum(1 for sx, sy in points if shot.getpixel((int(sx * 3 + 1.5), int(sy * 3.6 + 1.8))) != (0, 0, 0))
if lit == 0:
    sys.exit("FAIL: the window is black")
if best < 0.99:
    sys.exit(f"FAIL: the window matches no captured frame (best {best:.3f})")
print(f"window shows a captured frame ({best:.3f} of samples), {lit} lit samples")
PY
