# terminal_kitty_test.sh: what kitty shows.
# Usage: kitty_check.py shows WORK PROGRAM [BOX]: one of the newest captures in at least 99%
#          of the pixels of BOX (by default the lit part of the screen, then written to
#          WORK/box);
#        kitty_check.py cleared SHOT: nothing of the picture left on the screen.
import sys
from PIL import Image
from picture_match import best_match, check_match, lit_box

if sys.argv[1] == "shows":
    work, program, given = sys.argv[2], sys.argv[3], sys.argv[4:]

    def picture_box(shot):
        """The lit part of the screen, without the status line's text below the picture:
        rows mostly dark."""
        box = lit_box(shot)
        if box is None:
            return None
        lit = shot.convert("L").point(lambda v: 255 if v else 0)
        left, top, right, bottom = box
        while bottom > top and sum(lit.crop((left, bottom - 1, right, bottom)).getdata()) < 255 * (right - left) // 2:
            bottom -= 1
        return lit.crop((0, 0, lit.width, bottom)).getbbox()

    def picture(shot):
        box = tuple(map(int, given)) if given else picture_box(shot)
        return None if box is None else (shot.crop(box), box)

    best = best_match(work, picture)
    w, h = check_match(best, program)
    open(f"{work}/box", "w").write(" ".join(map(str, best[2])))
    print(f"kitty shows {program}'s {best[1].split('/')[-1]} at {w}x{h}, {best[0]:.2%} of its pixels exact")
else:
    # Given back: the shell's screen, black but for a line or two of text, no picture left.
    shot = Image.open(sys.argv[2]).convert("RGB")
    lit = sum(1 for p in shot.getdata() if p != (0, 0, 0)) / (shot.width * shot.height)
    if lit > 0.01:
        sys.exit(f"FAIL: {lit:.1%} of the screen is still lit after the run: an image left behind")
    print("nothing left on the screen after the run")
