# web_link_test.sh: what the page and the window showed against the native run's captures.
#   web_link_check.py WORK href PAGE           the page's "Link to this run", as written
#   web_link_check.py WORK frames PAGE A[-B]   the page hashed each frame A..B as captured
#   web_link_check.py WORK shot PNG N          the screenshot shows capture N, at its size
import html, re, sys, zlib
from PIL import Image
import recordings

work, what, *rest = sys.argv[1:]
def capture(test):
    return Image.open(f"{work}/cap/{test:06d}.png")

if what == "href":
    doc = open(f"{work}/{rest[0]}", encoding="utf-8").read()
    m = re.search(r'<a id="link" href="([^"]*)"', doc)
    if not m or not m.group(1).startswith("?"):
        sys.exit(1)
    print(html.unescape(m.group(1)))
elif what == "frames":
    doc = open(f"{work}/{rest[0]}", encoding="utf-8").read()
    first, _, last = rest[1].partition("-")
    seen = {int(b): f for b, f in re.findall(r'<li data-beat="(\d+)" data-frame="([0-9a-f]{8})"', doc)}
    wrong = []
    for test in range(int(first), int(last or first) + 1):
        image = capture(test)
        want = f"{zlib.crc32(image.tobytes() + bytes(image.getpalette()[:768])):08x}"
        if seen.get(test) != want:
            wrong.append(test)
    if wrong:
        print(f"FAIL: {len(wrong)} frames differ from the captures, first {wrong[:5]}")
        sys.exit(1)
else:
    shot, test = Image.open(rest[0]), int(rest[1])
    want = recordings.scaled(capture(test), 640, 480)
    if shot.size != (640, 480) or shot.convert("RGB").tobytes() != want.convert("RGB").tobytes():
        print(f"FAIL: {rest[0]} ({shot.size}) is not capture {test}")
        sys.exit(1)
