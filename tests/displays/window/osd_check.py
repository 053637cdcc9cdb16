# The window's X tests: screenshots against what the window must show.
# Usage: osd_check.py window SHOT.png WANT.ppm X Y: the screenshot holds WANT at X,Y exactly.
#        osd_check.py ppm FRAME.png OUT.ppm: the frame in colour, for qel_osd_band.
#        osd_check.py picture SHOT.png FRAME.png: the picture in the middle of the screenshot is
#          the frame scaled to fill it at 4:3, nearest neighbour, pixel for pixel.
#        osd_check.py xray SHOT.png FRAME.png INDEX: the picture lights (white) exactly the
#          pixels of colour INDEX and shows the rest at a quarter of their colour.
#        osd_check.py difference SHOT.png FRAME.png BEFORE.png: the same for the pixels whose
#          index or colour is not what it was in BEFORE.
#        osd_check.py fills SHOT.png FRAME.png: as picture, and the screenshot is the screen's.
import sys
from PIL import Image, ImageChops


def fit(width, height):
    """The picture's box in a window, as the window fits it (FitWindow)."""
    if width * 3 >= height * 4:
        h, w = height, (height * 4 + 2) // 3
    else:
        w, h = width, (width * 3 + 3) // 4
    return (width - w) // 2, (height - h) // 2, w, h


def nearest(t, target, source):
    return (2 * t + 1) * source // (2 * target)


def resize(image, w, h):
    """Nearest neighbour by the window's own rule (PIL's rounds some centres the other way)."""
    wide = Image.new("RGB", (w, image.height))
    for x in range(w):
        sx = nearest(x, w, image.width)
        wide.paste(image.crop((sx, 0, sx + 1, image.height)), (x, 0))
    tall = Image.new("RGB", (w, h))
    for y in range(h):
        sy = nearest(y, h, image.height)
        tall.paste(wide.crop((0, sy, w, sy + 1)), (0, y))
    return tall


def scaled(shot, colour_of):
    """The picture's box against the frame colour_of(sx, sy) makes, scaled to the box by
    nearest neighbour as the window scales it; where they first differ, or None."""
    x0, y0, w, h = fit(*shot.size)
    want = Image.new("RGB", (320, 200))
    want.putdata([colour_of(sx, sy) for sy in range(200) for sx in range(320)])
    want = resize(want, w, h)
    box = ImageChops.difference(shot.crop((x0, y0, x0 + w, y0 + h)), want).getbbox()
    if box is None:
        return None
    x, y = box[0], box[1]
    while want.getpixel((x, y)) == shot.getpixel((x0 + x, y0 + y)):
        x += 1
    return f"{x0 + x},{y0 + y} is {shot.getpixel((x0 + x, y0 + y))}, expected {want.getpixel((x, y))}"


def frame(path):
    image = Image.open(path)
    return image.convert("RGB").load(), image.load()


kind, shot = sys.argv[1], Image.open(sys.argv[2]).convert("RGB")
dim = lambda c: tuple(v >> 2 for v in c)
white = (255, 255, 255)
if kind == "ppm":
    shot.save(sys.argv[3])
    sys.exit(0)
if kind == "window":
    want = Image.open(sys.argv[3]).convert("RGB")
    x, y = int(sys.argv[4]), int(sys.argv[5])
    region = shot.crop((x, y, x + want.width, y + want.height))
    box = ImageChops.difference(region, want).getbbox()
    if box is not None:
        diff = sum(a != b for a, b in zip(region.getdata(), want.getdata()))
        sys.exit(f"FAIL: the window at {x},{y} differs from what it must show in {diff} pixels, within {box}")
    print(f"the window at {x},{y}, {want.width}x{want.height}, as it must be")
    sys.exit(0)
rgb, index = frame(sys.argv[3])
if kind in ("picture", "fills"):
    wrong = scaled(shot, lambda sx, sy: rgb[sx, sy])
elif kind == "xray":
    chosen = int(sys.argv[4])
    wrong = scaled(shot, lambda sx, sy: white if index[sx, sy] == chosen else dim(rgb[sx, sy]))
else:
    before_rgb, before_index = frame(sys.argv[4])
    changed = lambda sx, sy: index[sx, sy] != before_index[sx, sy] or rgb[sx, sy] != before_rgb[sx, sy]
    wrong = scaled(shot, lambda sx, sy: white if changed(sx, sy) else dim(rgb[sx, sy]))
if wrong:
    sys.exit(f"FAIL: {kind}: {wrong}")
print(f"{kind}: every pixel of the picture as the frame says")
