# study_window_test.sh: the readout and the recording against the capture.
# Usage: study_check.py readout FRAME.png TITLE: the title ends with what the capture holds
#          at 100,70 (the colour index, its 6-bit DAC levels and its 8-bit colour);
#        study_check.py recording WORK: WORK/run.gif lasts 50 ms a captured frame (20 a
#          second, the hold adding nothing) and ends on the last frame captured.
import glob, sys
from PIL import Image

if sys.argv[1] == "readout":
    frame = Image.open(sys.argv[2])
    index = frame.getpixel((100, 70))
    r, g, b = frame.getpalette()[index * 3:index * 3 + 3]
    want = f"100,70 colour {index} = {r >> 2},{g >> 2},{b >> 2} (#{r:02X}{g:02X}{b:02X})"
    if not sys.argv[3].endswith(want):
        sys.exit(f"FAIL: the readout says {sys.argv[3]!r}, the capture {want!r}")
else:
    work = sys.argv[2]
    frames = len(glob.glob(f"{work}/cap/*.png"))
    gif = Image.open(f"{work}/run.gif")
    total = 0
    for i in range(gif.n_frames):
        gif.seek(i)
        total += gif.info["duration"]
    if total != frames * 50:
        sys.exit(f"FAIL: the recording lasts {total} ms for {frames} frames at 20 a second")
    gif.seek(gif.n_frames - 1)
    last = gif.convert("RGB")
    shown = Image.open(sorted(glob.glob(f"{work}/cap/*.png"))[-1]).convert("RGB")
    if list(last.getdata()) != list(shown.getdata()):
        sys.exit("FAIL: the recording's last frame is not the last frame captured")
    print(f"{frames} frames, {total} ms recorded")
