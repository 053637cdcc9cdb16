# The last seconds saved against the frames the run captured: FILE holds COUNT frames, the
# captures of CAPDIR up to LAST, each exact, for its time. Without LAST, the run was watched and
# the key came when it came: LAST is then a capture the file's last frame shows.
# Usage: last_check.py FILE CAPDIR COUNT [LAST] [WIDTHxHEIGHT]
import os, sys
import recordings

path, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
last = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] != "-" else None
width, height = map(int, (sys.argv[5] if len(sys.argv) > 5 else "320x200").split("x"))
captured = len([n for n in os.listdir(folder) if n.endswith(".png")])

def frames(up_to):
    return [recordings.capture(folder, t) for t in range(up_to - count + 1, up_to + 1)]

if last is not None:
    candidates = [last]
else:
    # The file's last frame, as it shows it: the captures that show the same.
    if path.endswith(".mkv"):
        shown = recordings.video_frames(path)[-1]
    else:
        shown = recordings.frames_of(path)[-1][0]
    candidates = [t for t in range(count, captured + 1)
                  if recordings.scaled(recordings.capture(folder, t), width, height).convert("RGB").tobytes() == shown]
    # A GIF or WebP may leave out the last frame, which the one before then lasts for.
    candidates += [t + 1 for t in candidates if t + 1 <= captured]
problems = ["no capture shows what its last frame shows"] if not candidates else []
for up_to in candidates:
    problems = recordings.check_recording(path, frames(up_to), width, height)
    if not problems:
        print(f"{os.path.basename(path)}: captures {up_to - count + 1}-{up_to}, every frame")
        break
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
