#!/usr/bin/env bash
# The terminal host in a real xterm under Xvfb: a screenshot of goldbob after 3 seconds,
# cell by cell against the frame it captured, downscaled to the cell grid as the host does.
# A cell of one colour must be that colour in every pixel (no outline of an earlier colour
# where a glyph misses the cell's edge), and each half of the others its own colour.
# Usage: terminal_xterm_test.sh BIN_DIR. Exit 77 without its tools, except in CI.
set -u
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
for tool in Xvfb xterm xwininfo xdotool import; do command -v $tool >/dev/null || skip "no $tool"; done
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "no python3-pil"
fc-list | grep -q 'DejaVu Sans Mono' || skip "no DejaVu Sans Mono"

work=$(mktemp -d)
export QEL_TEST_DIR=$(cd "$(dirname "$0")/../support" && pwd) PYTHONDONTWRITEBYTECODE=1  # cell_average.py
# Xvfb picks a display number no other server holds, and says it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
cp "$bin/goldbob.raw" "$work/"

# Two frames a second, so that the screenshot catches a frame standing still, even on a
# busy machine.
xterm -b 0 -fa 'DejaVu Sans Mono' -fs 8 -geometry 160x50+0+0 -xrm 'XTerm*directColor: true' \
  -name qelxterm -e sh -c "cd '$work' && COLORTERM=truecolor QEL_HOST=terminal \
  QEL_FPS=2 QEL_SEED=5 QEL_KEYS=key@24 QEL_CAPTURE=cap '$bin/goldbob'; echo \$? > exit" \
  2>"$work/xterm.log" &
geometry=""
for _ in $(seq 150); do
  # Found by its resource name: the title is the program's while it runs.
  id=$(xdotool search --classname qelxterm 2>/dev/null | head -1)
  [ -n "$id" ] && geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w) print x, y, w, h}')
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "FAIL: no xterm"; cat "$work/xterm.log"; exit 1; }
# Three seconds in (frame 6), and again a little later should the terminal still be busy
# with a frame: a screenshot must show one of the frames captured so far in every cell.
for _ in $(seq 200); do [ -f "$work/cap/000007.png" ] && break; sleep 0.05; done
/usr/bin/python3 - "$work" $geometry <<'PY'
import glob, os, subprocess, sys, time
from PIL import Image
sys.path.insert(0, os.environ['QEL_TEST_DIR'])
from cell_average import half_cells
work, x0, y0, w, h = sys.argv[1], *map(int, sys.argv[2:])
columns, rows = 160, 50
cw, ch = w // columns, h // rows

# The picture at 4:3 on cells twice as tall as wide: 133 columns from column 13.
left, width = 13, 133
def expected(frame):
    p = frame.load()
    return half_cells([[p[x, y] for x in range(320)] for y in range(200)], width, 2 * rows)

def wrong_cells(want, ox, oy):
    wrong = []
    for r in range(rows):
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

# xterm may draw its cells a pixel or two in from the window's corner: found once, on the
# first screenshot against the newest frame.
wants, best, offset = {}, None, None
for attempt in range(8):
    time.sleep(0.2)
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
PY
[ $? -eq 0 ] || exit 1
for _ in $(seq 200); do [ -s "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || { echo "FAIL: goldbob did not end with 0"; exit 1; }
