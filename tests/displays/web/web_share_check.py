# web_test.sh: what the page saved and showed (web_page.mjs share, listed in share.txt) against
# the captures of the same runs. Recordings decode to the captured frames scaled to their size,
# each target pixel the source pixel under its centre, each frame for its time in machine time
# (1/70 s a keyboard test; a GIF keeps every second frame, its starts rounded to whole cs);
# screenshots are that picture, indexed with the capture's palette; the x-ray lights exactly the
# pixels of its colour and the difference view exactly those changed since the test before.
# Usage: web_share_check.py WORK
import sys
from PIL import Image
import recordings

work = sys.argv[1]
fps = 70
failed = []
def fail(message):
    failed.append(message)
    print("FAIL:", message)

def capture(effect, test):
    return recordings.capture(f"{work}/{effect}/cap", test)

scaled = recordings.scaled

def check_recording(path, effect, first, last, width, height):
    captures = [capture(effect, test) for test in range(first, last + 1)]
    for problem in recordings.check_recording(path, captures, width, height, fps):
        fail(f"{problem} (frames {first}-{last} of {effect})")

def check_shot(path, effect, test, width, height):
    shot = Image.open(path)
    want = scaled(capture(effect, test), width, height)
    if shot.mode != "P" or shot.size != (width, height) or shot.tobytes() != want.tobytes():
        fail(f"{path}: {shot.mode} {shot.size}, not the indices of capture {test} at {width}x{height}")
    elif shot.getpalette()[:768] != want.getpalette()[:768]:
        fail(f"{path}: its palette is not the capture's DAC")
    aspect = shot.info.get("aspect")
    # Pixels per unit across and down that show the picture at 4:3.
    if aspect is None or aspect[1] * 3 * width != aspect[0] * 4 * height:
        fail(f"{path}: pHYs {aspect} does not show {width}x{height} at 4:3")

def dim(rgb):
    return tuple(c >> 2 for c in rgb)

def check_view(path, lit, effect, test, what):
    """The canvas: white where `lit(i)`, elsewhere the capture's colour at a quarter."""
    canvas = Image.open(path).convert("RGB").getdata()
    frame = capture(effect, test).convert("RGB").getdata()
    wrong = [i for i in range(64000)
             if canvas[i] != ((255, 255, 255) if lit(i) else dim(frame[i]))]
    count = sum(1 for i in range(64000) if lit(i))
    if wrong:
        fail(f"{effect} {test} {what}: {len(wrong)} pixels wrong, first at {[(i % 320, i // 320) for i in wrong[:3]]}")
    if count == 0 or count == 64000:
        fail(f"{effect} {test} {what}: {count} pixels lit, which shows nothing")

try:
    lines = [line.split() for line in open(f"{work}/share.txt")]
except OSError:
    lines = []
kinds = {line[0] for line in lines}
for kind in ("recording", "shot", "xray", "difference", "plain"):
    if kind not in kinds:
        fail(f"the page saved no {kind}")
for kind, path, effect, *rest in lines:
    if kind == "recording":
        check_recording(path, effect, *map(int, rest))
    elif kind == "shot":
        check_shot(path, effect, *map(int, rest))
    elif kind == "xray":
        test, index = int(rest[0]), int(rest[1])
        pixels = capture(effect, test).tobytes()
        if len(rest) > 2:  # chosen on the picture: the colour of that pixel
            x, y = int(rest[2]), int(rest[3])
            if pixels[y * 320 + x] != index:
                fail(f"x-ray chosen at {x},{y}: colour {index}, the capture has {pixels[y * 320 + x]} there")
        check_view(path, lambda i: pixels[i] == index, effect, test, f"x-ray of {index}")
    elif kind == "difference":
        test = int(rest[0])
        now, before = capture(effect, test), capture(effect, test - 1)
        a, b = now.tobytes(), before.tobytes()
        ca, cb = now.convert("RGB").getdata(), before.convert("RGB").getdata()
        check_view(path, lambda i: a[i] != b[i] or ca[i] != cb[i], effect, test, "changes")
    elif kind == "plain":
        test = int(rest[0])
        if Image.open(path).convert("RGB").tobytes() != capture(effect, test).convert("RGB").tobytes():
            fail(f"{effect} {test}: the canvas with no view is not the capture")
sys.exit(1 if failed else 0)
