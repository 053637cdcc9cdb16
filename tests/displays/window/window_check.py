# window_test.sh: the window's screenshot against the frames the program captured.
# Usage: window_check.py WORK X Y WIDTH HEIGHT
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
