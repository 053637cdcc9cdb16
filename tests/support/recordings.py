# Recordings read back as a viewer shows them, against the frames a run captured: each frame
# the capture scaled to the recording's size (each target pixel the source pixel under its
# centre), shown for its time in machine time. A GIF keeps every n-th frame (n the fewest
# lasting 2 cs), its starts rounded to whole cs; a WebP keeps the same frames, its starts
# rounded to the ms; an animated PNG keeps every frame, 1/fps s each; an MKV holds every frame
# at 320x200, read through ffmpeg.
import math, subprocess
from PIL import Image

def capture(folder, test):
    return Image.open(f"{folder}/{test:06d}.png")

def centre(target, target_length, source_length):
    return (2 * target + 1) * source_length // (2 * target_length)

def scaled(image, width, height):
    """The capture at width x height by the centre rule, in its own mode."""
    if (width, height) == (320, 200):
        return image
    columns = [centre(x, width, 320) for x in range(width)]
    rows = [centre(y, height, 200) for y in range(height)]
    source = image.tobytes()
    data = bytes(source[r * 320 + c] for r in rows for c in columns)
    out = Image.frombytes("P", (width, height), data)
    out.putpalette(image.getpalette()[:768])
    return out

def frames_of(path):
    """Each frame of an animation in RGB with the time it ends at, in ms."""
    image = Image.open(path)
    out, end = [], 0.0
    for n in range(getattr(image, "n_frames", 1)):
        image.seek(n)
        rgb = image.convert("RGB").tobytes()  # loaded: a WebP's duration is known only then
        end += image.info.get("duration", 0)
        out.append((rgb, end))
    return out

def shown_at(frames, ms):
    for rgb, end in frames:
        if end > ms + 1e-6:
            return rgb
    return None

def video_frames(path):
    """An MKV's frames as ffmpeg decodes them, each once, 320x200 RGB."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    size = 320 * 200 * 3
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]

def check_recording(path, captures, width=640, height=480, fps=70):
    """What is wrong with the recording at `path` of the frames `captures` (PIL images, in
    order): a list of messages, empty when it shows them."""
    name = path.rsplit("/", 1)[-1]
    count = len(captures)
    if path.endswith(".mkv"):
        video = video_frames(path)
        if len(video) != count:
            return [f"{name}: {len(video)} frames, expected {count}"]
        wrong = [n for n in range(count) if video[n] != captures[n].convert("RGB").tobytes()]
        return [f"{name}: frames {wrong[:5]} of {count} differ from the captures"] if wrong else []
    problems = []
    frames = frames_of(path)
    kind = path.rsplit(".", 1)[-1]
    stride = max(1, math.ceil(fps / 50)) if kind in ("gif", "webp") else 1
    if kind == "gif":
        start = lambda k: (k * 200 + fps) // (fps * 2) * 10
    elif kind == "webp":
        start = lambda k: (k * 2000 + fps) // (fps * 2)
    else:
        start = lambda k: k * 1000 / fps
    total = frames[-1][1] if frames else 0
    if abs(total - start(count)) > 1e-3:
        problems.append(f"{name}: lasts {total} ms, {count} frames are {start(count)} ms")
    kept = list(range(0, count, stride))
    if kind == "gif" and start(count) - start(kept[-1]) < 20:
        kept.pop()  # a last frame under 2 cs is left out, the one before lasting to the end
    wrong = []
    # Each kept frame shows from its start to the next one's, and only then.
    for k, until in zip(kept, kept[1:] + [count]):
        want = scaled(captures[k], width, height).convert("RGB").tobytes()
        if shown_at(frames, start(k)) != want or shown_at(frames, start(until) - 0.5) != want:
            wrong.append(k)
    if wrong:
        problems.append(f"{name}: {len(wrong)} of its {count} frames differ from the captures, first {wrong[:5]}")
    if Image.open(path).size != (width, height):
        problems.append(f"{name}: {Image.open(path).size}, expected {width}x{height}")
    return problems
