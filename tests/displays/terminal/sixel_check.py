# terminal_sixel_test.sh: what xterm shows of the sixel picture, inside its window X Y W H.
# Usage: sixel_check.py shows WORK X Y W H: one of the newest captures, its colours as sixel
#          and xterm make them, in at least 99% of the picture's pixels, at 4:3;
#        sixel_check.py cleared SHOT X Y W H: the picture gone with the alternate screen.
import sys
from PIL import Image
from picture_match import best_match, check_match


def inside(shot, x0, y0, w, h):
    """The window within its border."""
    return shot.crop((x0 + 1, y0 + 1, x0 + w - 1, y0 + h - 1))


def through(v):
    """A level as a sixel colour register holds it (in percent) and xterm shows it (through
    16 bits a channel, the percent scaled down: 25% is 63)."""
    return ((v * 100 + 127) // 255 * 65535) // 100 >> 8


if sys.argv[1] == "shows":
    work, geometry = sys.argv[2], tuple(map(int, sys.argv[3:7]))

    def picture(shot):
        window = inside(shot, *geometry)
        # The picture is what is not xterm's white.
        marked = window.point(lambda v: 0 if v == 255 else 255).convert("L").point(lambda v: 255 if v else 0)
        box = marked.getbbox()
        if box is None:
            return None
        # The status line's text below the picture is no part of it: rows mostly white.
        left, top, right, bottom = box
        while bottom > top and sum(marked.crop((left, bottom - 1, right, bottom)).getdata()) < 255 * (right - left) // 2:
            bottom -= 1
        box = marked.crop((0, 0, marked.width, bottom)).getbbox()
        return None if box is None else (window.crop(box), box)

    best = best_match(work, picture, colours=through)
    w, h = check_match(best, "sixel")
    print(f"xterm shows {best[1]} at {w}x{h} in sixel, {best[0]:.2%} of its pixels exact")
else:
    shot = inside(Image.open(sys.argv[2]).convert("RGB"), *map(int, sys.argv[3:7]))
    blue = sum(1 for (r, g, b) in shot.getdata() if b > 40 and r < 30 and g < 30) / (shot.width * shot.height)
    if blue > 0.01:
        sys.exit(f"FAIL: {blue:.1%} of the window still shows goldbob's sky after the run")
    print("the picture went with the alternate screen")
