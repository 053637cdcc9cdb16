# web_test.sh: the pages Chromium wrote (the DOM, screenshots) against the headless runs.
# Usage: web_check.py WORK CASE... (each "effect seed keys hashed shown")
import html, re, sys, zlib
from PIL import Image

work, cases = sys.argv[1], [c.split() for c in sys.argv[2:]]
failed = []
def fail(message):
    failed.append(message)
    print("FAIL:", message)

def page(path):
    return open(path, encoding="utf-8").read()

def attribute(doc, name):
    m = re.search(r'\b%s="([^"]*)"' % name, doc)
    return html.unescape(m.group(1)) if m else None

def element_text(doc, id):
    m = re.search(r'<([a-z]+) id="%s"[^>]*>(.*?)</\1>' % id, doc, re.S)
    return html.unescape(re.sub(r"<[^>]*>", "", m.group(2))) if m else None

def tests(spec):
    first, _, last = spec.partition("-")
    return range(int(first), int(last or first) + 1)

captures = {}
def capture(effect, test):
    key = (effect, test)
    if key not in captures:
        captures[key] = Image.open(f"{work}/{effect}/cap/{test:06d}.png")
    return captures[key]

for effect, seed, keys, hashed, shown in cases:
    doc = page(f"{work}/{effect}/page.html")
    code = attribute(doc, "data-exit-code")
    if code != "0":
        fail(f"{effect}: the page shows exit code {code}, expected 0 after {keys}")
    # Every hashed frame, as the machine made it and as the canvas holds it.
    seen = {int(b): (f, c) for b, f, c in re.findall(
        r'<li data-beat="(\d+)" data-frame="([0-9a-f]{8})" data-canvas="([0-9a-f]{8})"', doc)}
    wrong = []
    for test in tests(hashed):
        if test not in seen:
            wrong.append(f"{test}: not shown")
            continue
        image = capture(effect, test)
        frame = zlib.crc32(image.tobytes() + bytes(image.getpalette()[:768]))
        canvas = zlib.crc32(image.convert("RGB").tobytes())
        if seen[test] != (f"{frame:08x}", f"{canvas:08x}"):
            wrong.append(f"{test}: page {seen[test]}, capture {frame:08x} {canvas:08x}")
    if wrong:
        fail(f"{effect}: {len(wrong)} of the frames {hashed} differ from the captures, first {wrong[:3]}")
    # The panel as the text screen stands at exit.
    panel = [line.rstrip() for line in (element_text(doc, "text") or "").split("\n")]
    native = [line.rstrip() for line in open(f"{work}/{effect}/text.txt").read().split("\n")]
    while panel and not panel[-1]: panel.pop()
    while native and not native[-1]: native.pop()
    if panel != native:
        fail(f"{effect}: the text panel shows {panel}, the text screen {native}")
    if effect == "flat" and " -= coded by M0RiLX.J4X.vukl =-" not in panel:
        fail(f"flat: no credits in the text panel after Esc: {panel}")

    # A seek: held at the test asked for, the frame, the canvas and the DAC's panel as the
    # capture has them.
    seek = page(f"{work}/{effect}/seek.html")
    at = int(shown) - 1
    image = capture(effect, at)
    palette = bytes(image.getpalette()[:768])
    want = (f"{zlib.crc32(image.tobytes() + palette):08x}",
            f"{zlib.crc32(image.convert('RGB').tobytes()):08x}", f"{zlib.crc32(palette):08x}")
    got = re.findall(r'<li data-beat="%d" data-frame="([0-9a-f]{8})" data-canvas="([0-9a-f]{8})" '
                     r'data-palette="([0-9a-f]{8})"' % at, seek)
    if got != [want]:
        fail(f"{effect}: at={at} shows {got}, the capture {want}")
    status = element_text(seek, "status")
    if attribute(seek, "data-state") != "paused" or status != f"{effect} paused at frame {at}":
        fail(f"{effect}: at={at}: state {attribute(seek, 'data-state')}, status {status!r}")

    # The screenshot: the canvas at 4:3 where the page put it, showing the frame it holds at.
    # The dumped page's window is shorter than the screenshot's (it has the browser's bar), so
    # its canvas may be a smaller multiple: the corner is the same, the size the one that fits.
    x, y, w, h = map(int, (attribute(doc, "data-rect") or "0,0,0,0").split(","))
    if w * 3 != h * 4 or w < 320:
        fail(f"{effect}: the canvas is {w}x{h}, not 4:3")
        continue
    shot = Image.open(f"{work}/{effect}/shot.png").convert("RGB")
    frame = capture(effect, int(shown)).convert("RGB")
    points = [(sx, sy) for sy in range(0, 200, 2) for sx in range(0, 320, 2)]
    same = lit = 0
    for w in (320, 640, 960):
        h = w * 3 // 4
        if x + w > shot.width or y + h > shot.height:
            continue
        pixels = [shot.getpixel((int(x + (sx + 0.5) * w / 320), int(y + (sy + 0.5) * h / 200)))
                  for sx, sy in points]
        matched = sum(p == frame.getpixel(q) for p, q in zip(pixels, points))
        if matched > same:
            same, lit = matched, sum(sum(p) > 48 for p in pixels)
    if same < 0.99 * len(points):
        fail(f"{effect}: the screenshot matches frame {shown} at {same} of {len(points)} points")
    if lit < 0.1 * len(points):
        fail(f"{effect}: the screenshot is black at {len(points) - lit} of {len(points)} points")

# The error stop's line as the program prints it, and its detail naming the file.
doc = page(f"{work}/missing.html")
line = open(f"{work}/missing.out").read().strip()
if not line.startswith("Runtime error 002 at ") or element_text(doc, "ending-line") != line:
    fail(f"missing data: the page shows {element_text(doc, 'ending-line')!r}, the program printed {line!r}")
if attribute(doc, "data-exit-code") != "2" or "qel-flat.TEX" not in (element_text(doc, "ending-detail") or ""):
    fail(f"missing data: exit code {attribute(doc, 'data-exit-code')}, detail {element_text(doc, 'ending-detail')!r}")
doc = page(f"{work}/setting.html")
if attribute(doc, "data-exit-code") != "64" or "fps: expected" not in (element_text(doc, "ending-detail") or ""):
    fail(f"fps=fast: exit code {attribute(doc, 'data-exit-code')}, detail {element_text(doc, 'ending-detail')!r}")

# Stepping back from a seek (web_page.mjs): the frame, the canvas and the DAC's panel at the
# test before, as the capture has them.
try:
    stepped = [line.split() for line in open(f"{work}/stepback.txt")]
except OSError:
    stepped = []
if len(stepped) != len(cases):
    fail(f"stepped back in {len(stepped)} effects of {len(cases)}")
for effect, at, *got in stepped:
    image = capture(effect, int(at))
    palette = bytes(image.getpalette()[:768])
    want = [f"{zlib.crc32(image.tobytes() + palette):08x}",
            f"{zlib.crc32(image.convert('RGB').tobytes()):08x}", f"{zlib.crc32(palette):08x}"]
    if got != want:
        fail(f"{effect}: stepping back to {at} shows {got}, the capture {want}")
# The readout under the mouse (web_page.mjs): the pixel's place, its index and the DAC's
# levels and colour as the capture has them; on the DAC's panel, the entry by row and column.
try:
    readouts = [line.split(None, 5) for line in open(f"{work}/readout.txt")]
except OSError:
    readouts = []
if len(readouts) != 9 * len(cases):
    fail(f"{len(readouts)} readouts, expected {9 * len(cases)}")
for effect, at, kind, column, row, text in readouts:
    image = capture(effect, int(at))
    column, row = int(column), int(row)
    index = image.getpixel((column, row)) if kind == "pixel" else row * 16 + column
    rgb = image.getpalette()[3 * index:3 * index + 3]
    want = (f"{column},{row} · " if kind == "pixel" else "") + \
        f"colour {index} · DAC {','.join(str(v >> 2) for v in rgb)} · #{bytes(rgb).hex().upper()}"
    if text.strip() != want:
        fail(f"{effect} at {at}: the readout over {kind} {column},{row} says {text.strip()!r}, expected {want!r}")
sys.exit(1 if failed else 0)
