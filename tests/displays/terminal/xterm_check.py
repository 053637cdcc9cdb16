# terminal_xterm_test.sh: screenshots of the xterm, cell by cell, against the captured frames.
# Usage: xterm_check.py WORK X Y WIDTH HEIGHT
import glob, subprocess, sys, time
from PIL import Image
from cell_average import half_cells
work, x0, y0, w, h = sys.argv[1], *map(int, sys.argv[2:])
columns, rows = 160, 50
cw, ch = w // columns, h // rows

# The picture at 4:3 on cells twice as tall as wide, over the rows above the status line:
# 131 columns from column 14.
left, width, high = 14, 131, rows - 1
def expected(frame):
    p = frame.load()
    return half_cells([[p[x, y] for x in range(320)] for y in range(200)], width, 2 * high)

def wrong_cells(want, ox, oy):
    wrong = []
    for r in range(high):
        for c in range(columns):
            up = want[2 * r][c - left] if left <= c < left + width else (0, 0, 0)
            lo = want[2 * r + 1][c - left] if left <= c < left + width else (0, 0, 0)
            X, Y = ox + c * cw, oy + r * ch
            if up == lo:
                bad = [(X + i, Y + j) for j in range(ch) for i in range(cw) if px[X + i, Y + j] != up]
            else:
                bad = [(X + i, Y + j) for (i, j, colour) in
                       ((cw // 2, ch // 4, up), (cw // 2, 3 * ch // 4, lo)) if px[X + i, Y + j] != colour]
            if bad: wrong.append((c, r, up, lo, px[bad[0]]))
    return wrong

# xterm may draw its cells a pixel or two in from the window's corner: found for each
# screenshot against the newest frame.
wants, best = {}, None
end = time.monotonic() + 60  # a busy machine's xterm may take a while to draw the frame
while time.monotonic() < end:
    time.sleep(0.2)
    offset = None
    subprocess.run(["import", "-window", "root", f"{work}/shot.png"], check=True)
    shot = Image.open(f"{work}/shot.png").convert("RGB").crop((x0, y0, x0 + w + 2, y0 + h + 2))
    px = shot.load()
    # Newest first: a terminal slower than the beat shows an older frame (every n-th).
    for name in sorted(glob.glob(f"{work}/cap/*.png"), reverse=True):
        if name not in wants: wants[name] = expected(Image.open(name).convert("RGB"))
        if offset is None:
            offset = min(((ox, oy) for ox in range(3) for oy in range(3)),
                         key=lambda o: len(wrong_cells(wants[name], *o)))
        wrong = wrong_cells(wants[name], *offset)
        if best is None or len(wrong) < len(best[0]): best = (wrong, name)
        if not wrong: break
    if best and not best[0]: break
if best is None: sys.exit("FAIL: no captured frame")
wrong, name = best
if wrong:
    c, r, up, lo, seen = wrong[0]
    sys.exit(f"FAIL: {len(wrong)} cells differ from {name}; cell {c},{r} should be {up}/{lo}, shows {seen}")
print(f"xterm shows {name} in every cell, nothing left of earlier frames")
