# Screenshots against the frames a run captured: the share of a picture's pixels that equal
# one of the newest captures scaled to the picture's box by nearest neighbour. For the tests
# of the terminals that show images (kitty, sixel in xterm).
import glob, subprocess, time
from PIL import Image, ImageChops


def screenshot(work):
    subprocess.run(["import", "-window", "root", f"{work}/shot.png"], check=True)
    return Image.open(f"{work}/shot.png").convert("RGB")


def lit_box(image):
    """The box around every pixel that is not black."""
    return image.convert("L").point(lambda v: 255 if v else 0).getbbox()


def equal_share(region, frame):
    want = frame.resize(region.size, Image.NEAREST)
    differ = ImageChops.difference(region, want).point(lambda v: 255 if v else 0).convert("L")
    return 1 - sum(differ.histogram()[1:]) / (region.width * region.height)


def best_match(work, picture, colours=None, seconds=60, newest=6, enough=0.99):
    """Screenshots a moment apart, each against the newest captures (a terminal slower than
    the beat shows an older one, a busy one may not have drawn it yet), until one is close
    enough or `seconds` have passed; `picture(shot)` gives the picture's region and its box,
    or None; `colours` maps a capture's levels as the terminal shows them. The best
    (share, capture, box)."""
    best = (0, None, None)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.2)
        found = picture(screenshot(work))
        if found is None:
            continue
        region, box = found
        for name in sorted(glob.glob(f"{work}/cap/*.png"), reverse=True)[:newest]:
            frame = Image.open(name).convert("RGB")
            if colours is not None:
                frame = frame.point(colours)
            share = equal_share(region, frame)
            if share > best[0]:
                best = (share, name, box)
        if best[0] >= enough:
            break
    return best


def check_match(best, what, enough=0.99):
    """Exits with a failure unless the best match is good enough and at 4:3; its size."""
    share, name, box = best
    if share < enough:
        raise SystemExit(f"FAIL: {what}: at best {share:.2%} of the picture's pixels equal {name} in {box}")
    w, h = box[2] - box[0], box[3] - box[1]
    if abs(w / h - 4 / 3) > 0.02:
        raise SystemExit(f"FAIL: {what}: the picture is {w}x{h}, not 4:3")
    return w, h
