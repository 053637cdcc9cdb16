# terminal_tmux_test.sh: a tmux pane's cells (capture-pane -e) against captured frames.
# Usage: tmux_pane_check.py true|256 PANE_FILE [FRAME.png...]
import re, struct, sys, zlib
from cell_average import half_cells

def read_png(path):
    data = open(path, 'rb').read()
    pos, idat, width, height, palette = 8, b'', 0, 0, []
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR': width, height = struct.unpack('>II', body[:8])
        if kind == b'PLTE': palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        if kind == b'IDAT': idat += body
        pos += 12 + length
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return [[palette[i] for i in row] for row in rows]

def parse_pane(text):
    grid, fg, bg = [], None, None
    for line in text.split('\n'):
        row, i = [], 0
        while i < len(line):
            m = re.match(r'\x1b\[([0-9;]*)m', line[i:])
            if m:
                ps = [int(p) if p else 0 for p in m.group(1).split(';')]
                k = 0
                while k < len(ps):
                    if ps[k] == 0: fg = bg = None
                    elif ps[k] == 39: fg = None
                    elif ps[k] == 49: bg = None
                    elif ps[k] in (38, 48):
                        which, truecolour = ps[k], ps[k + 1] == 2
                        v = tuple(ps[k + 2:k + 5]) if truecolour else ('index', ps[k + 2])
                        k += 4 if truecolour else 2
                        if which == 38: fg = v
                        else: bg = v
                    k += 1
                i += m.end()
                continue
            row.append((line[i], fg, bg))
            i += 1
        grid.append(row)
    return grid

def halves(cell):
    ch, fg, bg = cell
    return {'\u2580': (fg, bg), '\u2584': (bg, fg), '\u2588': (fg, fg)}.get(ch, (bg, bg))

mode, pane_file = sys.argv[1], sys.argv[2]
grid = parse_pane(open(pane_file, encoding='utf-8', errors='replace').read())
cells = {(x, y): halves(c) for y, row in enumerate(grid) for x, c in enumerate(row)}
# The picture over the 49 rows above the status line, at 4:3: 131 columns from column 14.
left, width, height = 14, 131, 49
problems = []
colours = [c for hv in cells.values() for c in hv if c is not None]
if mode == '256':
    if any(c[0] != 'index' for c in colours): problems.append('24-bit colour without COLORTERM')
    if not any(c[0] == 'index' and c[1] != 16 for c in colours): problems.append('no picture')
    print('\n'.join(problems) or 'ok')
    sys.exit(1 if problems else 0)
# Outside the picture area every cell is black (or blank).
for (x, y), hv in cells.items():
    if y < height and not left <= x < left + width and any(c not in (None, (0, 0, 0)) for c in hv):
        problems.append('cell %d,%d outside the picture is %s' % (x, y, hv)); break
best = None
for png in sys.argv[3:]:
    want = half_cells(read_png(png), width, 2 * height)
    wrong = sum(1 for y in range(height) for x in range(width) for half in (0, 1)
                if (cells.get((left + x, y), (None, None))[half] or (0, 0, 0)) != want[2 * y + half][x])
    lit = sum(1 for row in want for c in row if c != (0, 0, 0))
    if best is None or wrong < best[0]: best = (wrong, png, lit)
if best is None: problems.append('no captured frame')
elif best[0] > 0: problems.append('%d half cells differ from %s' % best[:2])
elif best[2] < 200: problems.append('too little of the picture to tell: %d lit' % best[2])
print('\n'.join(problems) or 'ok: matches %s (%d lit half cells)' % (best[1], best[2]))
sys.exit(1 if problems else 0)
