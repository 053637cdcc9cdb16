#!/usr/bin/env bash
# The web page in headless Chromium, against the headless host's runs with the same seed and
# keys: every frame of a stretch (all of flat's and zoom's maps among them) equals the capture,
# as the machine made it and as the canvas shows it; the page at 960x720 shows the frame at
# 4:3; the text panel ends as the text screen does (flat's credits); a missing data file and
# a malformed parameter end the run on the page as they end the program; a seek (at=N) holds
# at the frame, the canvas and the DAC's panel of capture N, and so does a step back from
# N + 1; and real key presses reach the program, Pause holds it and the study keys work
# (tests/displays/web/web_page.mjs); recordings (GIF and animated PNG), the last seconds and
# screenshots decode to the captures, the x-ray and the difference view light the pixels the
# captures say, Ctrl+S and Ctrl+NumLock hold, the on-screen display says paused and REC, and
# the canvas keeps its size as the text panel comes and goes.
# Usage: web_test.sh BIN_DIR (KEEP=1 keeps the work folder). Brings the web preset's build up
# to date first.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../../.." && pwd)
need em++ chromium node
need_pil

# tools/test.sh builds the web preset before the tests; here it is only brought up to date.
(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null) ||
  die "the web build"
site=$root/build-web

/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$work/server.log" 2>&1 &
server=$!
at_exit "kill $server"
port=""
listening() { port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log"); [ -n "$port" ]; }
wait_for 5 listening || { cat "$work/server.log"; die "no web server"; }
base="http://127.0.0.1:$port/"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses root
# browser ARGS... URL: a fresh headless Chromium, 960x720, off the network.
browser() {
  chromium --headless=new "${sandbox[@]}" --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --user-data-dir="$(mktemp -d -p "$work")" --window-size=960,720 "$@" 2>>"$work/chromium.log"
}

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
    "${base}?effect=$effect&seed=$seed&keys=$keys&pause=$shown&osd=0" >/dev/null
  # A seek: the program run again, unpaced, to the test before the one shown, and held there.
  browser --virtual-time-budget=3000 --dump-dom \
    "${base}?effect=$effect&seed=$seed&keys=$keys&at=$((shown - 1))&hash=$((shown - 1))" >"$out/seek.html"
done

mkdir -p "$work/empty"
(cd "$work/empty" && QEL_HOST=headless "$bin/flat" >"$work/missing.out" 2>/dev/null)
browser --virtual-time-budget=3000 --dump-dom "${base}?effect=flat&data=none" >"$work/missing.html"
browser --virtual-time-budget=3000 --dump-dom "${base}?effect=goldbob&fps=fast" >"$work/setting.html"

# The keys, and a step back from a seek, whose frame web_check.py compares.
node "$root/tests/displays/web/web_page.mjs" keys "$base" "$work" "${cases[@]}" || failures=$((failures + 1))

/usr/bin/python3 "$(dirname "$0")/web_check.py" "$work" "${cases[@]}" || failures=$((failures + 1))

# Recordings, the last seconds, screenshots and the views, against the same cases' captures.
node "$root/tests/displays/web/web_page.mjs" share "$base" "$work" || failures=$((failures + 1))
/usr/bin/python3 "$(dirname "$0")/web_share_check.py" "$work" || failures=$((failures + 1))

finish "web page: all checks passed"
