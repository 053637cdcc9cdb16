#!/usr/bin/env bash
# The web page in headless Chromium, against the headless host's runs with the same seed and
# keys: every frame of a stretch (all of flat's and zoom's maps among them) equals the capture,
# as the machine made it and as the canvas shows it; the page at 960x720 shows the frame at
# 4:3; the text panel ends as the text screen does (flat's credits); a missing data file and
# a malformed parameter end the run on the page as they end the program; and real key
# presses reach the program (tests/displays/web_page.mjs).
# Usage: web_test.sh BIN_DIR (KEEP=1 keeps the work folder). Brings the web preset's build up
# to date first.
set -u
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../.." && pwd)
# Skipped (77) without its tools, except in CI, where tools/deps.sh installed them.
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
command -v em++ >/dev/null || skip "no emscripten (em++)"
command -v chromium >/dev/null || skip "no chromium"
command -v node >/dev/null || skip "no node"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || skip "no python3-pil"

# tools/test.sh builds the web preset before the tests; here it is only brought up to date.
if ! (cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null); then
  echo "FAIL: the web build"
  exit 1
fi
site=$root/build-web

work=$(mktemp -d)
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: no web server"; cat "$work/server.log"; exit 1; }
base="http://127.0.0.1:$port/"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses root
# browser ARGS... URL: a fresh headless Chromium, 960x720, off the network.
browser() {
  chromium --headless=new "${sandbox[@]}" --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --user-data-dir="$(mktemp -d -p "$work")" --window-size=960,720 "$@" 2>>"$work/chromium.log"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# effect, seed, the keys that end it, the keyboard tests hashed, the one the page holds at.
# flat sweeps its 126 steps each way within 260 tests and zoom its 200 levels within 320.
cases=(
  "shadebob 7 key@240 1-200 200"
  "goldbob 5 key@240 1-200 150"
  "flat 3 esc@280 1-260 200"
  "zoom 9 esc@340 1-320 60"
)
for c in "${cases[@]}"; do
  read -r effect seed keys hashed shown <<<"$c"
  out=$work/$effect
  mkdir -p "$out"
  (cd "$bin" && QEL_HOST=headless QEL_SEED=$seed QEL_KEYS=$keys QEL_CAPTURE=$out/cap \
     QEL_TEXT=$out/text.txt "./$effect" >"$out/native.out" 2>&1) ||
    fail "$effect: the native run failed: $(cat "$out/native.out")"
  # Virtual time runs ahead whenever the page waits: 14.3 ms a test at 70 fps, and room to load.
  budget=$((${keys#*@} * 15 + 3000))
  browser --virtual-time-budget=$budget --dump-dom \
    "${base}?effect=$effect&seed=$seed&keys=$keys&hash=$hashed" >"$out/page.html"
  browser --virtual-time-budget=$((shown * 15 + 3000)) --screenshot="$out/shot.png" \
    "${base}?effect=$effect&seed=$seed&keys=$keys&pause=$shown" >/dev/null
  # A seek: the program run again, unpaced, to the test before the one shown, and held there.
  browser --virtual-time-budget=3000 --dump-dom \
    "${base}?effect=$effect&seed=$seed&keys=$keys&at=$((shown - 1))&hash=$((shown - 1))" >"$out/seek.html"
done

mkdir -p "$work/empty"
(cd "$work/empty" && QEL_HOST=headless "$bin/flat" >"$work/missing.out" 2>/dev/null)
browser --virtual-time-budget=3000 --dump-dom "${base}?effect=flat&data=none" >"$work/missing.html"
browser --virtual-time-budget=3000 --dump-dom "${base}?effect=goldbob&fps=fast" >"$work/setting.html"

/usr/bin/python3 - "$work" "${cases[@]}" <<'PY' || failures=$((failures + 1))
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

    # The seek: held at the test asked for, the frame, the canvas and the DAC's panel as the
    # capture has them.
    doc = page(f"{work}/{effect}/seek.html")
    at = int(shown) - 1
    image = capture(effect, at)
    want = (f"{zlib.crc32(image.tobytes() + bytes(image.getpalette()[:768])):08x}",
            f"{zlib.crc32(image.convert('RGB').tobytes()):08x}",
            f"{zlib.crc32(bytes(image.getpalette()[:768])):08x}")
    got = re.findall(r'<li data-beat="%d" data-frame="([0-9a-f]{8})" data-canvas="([0-9a-f]{8})" '
                     r'data-palette="([0-9a-f]{8})"' % at, doc)
    if got != [want]:
        fail(f"{effect}: at={at} shows {got}, the capture {want}")
    if attribute(doc, "data-state") != "paused" or element_text(doc, "status") != f"{effect} paused at frame {at}":
        fail(f"{effect}: at={at}: state {attribute(doc, 'data-state')}, status {element_text(doc, 'status')!r}")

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
sys.exit(1 if failed else 0)
PY

node "$root/tests/displays/web_page.mjs" keys "$base" "$work" || failures=$((failures + 1))

# Stepping back from a seek (web_page.mjs): the frame, the canvas and the DAC's panel at the
# test before, as the capture has them.
/usr/bin/python3 - "$work" <<'PY' || failures=$((failures + 1))
import sys, zlib
from PIL import Image
work = sys.argv[1]
try:
    effect, at, *got = open(f"{work}/stepback.txt").read().split()
except OSError:
    sys.exit("FAIL: stepping back wrote nothing")
image = Image.open(f"{work}/{effect}/cap/{int(at):06d}.png")
palette = bytes(image.getpalette()[:768])
want = [f"{zlib.crc32(image.tobytes() + palette):08x}", f"{zlib.crc32(image.convert('RGB').tobytes()):08x}",
        f"{zlib.crc32(palette):08x}"]
if got != want:
    sys.exit(f"FAIL: stepping back to {at} shows {got}, the capture {want}")
PY

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "web page: all checks passed"
