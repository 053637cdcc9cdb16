#!/usr/bin/env bash
# One link for a run, on the page and natively: the page's "Link to this run" of zoom held at
# frame 230 (a seek), opened with qel open in a window under Xvfb, shows held the same frame
# the page showed (capture 230: a screenshot of it by F12), and the window's Ctrl+Shift+C copies
# the same link back; a native run's --print-link, opened in headless Chromium, shows that run
# frame for frame, and the page's own link to it is that link.
# Usage: web_link_test.sh BIN_DIR (KEEP=1 keeps the work folder). Brings the web preset's build
# up to date first.
. "$(dirname "$0")/../../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../../.." && pwd)
need em++ chromium node Xvfb xdotool xprop
need_pil

(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null) ||
  die "the web build"
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$root/build-web" 0 >"$work/server.log" 2>&1 &
at_exit "kill $!"
port=""
listening() { port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log"); [ -n "$port" ]; }
wait_for 5 listening || { cat "$work/server.log"; die "no web server"; }
base="http://127.0.0.1:$port/"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses root
browser() {
  chromium --headless=new "${sandbox[@]}" --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --user-data-dir="$(mktemp -d -p "$work")" --window-size=960,720 "$@" 2>>"$work/chromium.log"
}
check() { /usr/bin/python3 "$(dirname "$0")/web_link_check.py" "$work" "$@"; }

(cd "$bin" && QEL_HOST=headless QEL_SEED=9 QEL_KEYS=esc@340 QEL_CAPTURE="$work/cap" ./zoom) \
  >"$work/native.out" 2>&1 || die "the native run: $(cat "$work/native.out")"

# The page to the window: the page's link of zoom held at 230, from an address whose
# parameters stand in another order than the link's.
browser --virtual-time-budget=3000 --dump-dom "${base}?keys=esc@340&at=230&effect=zoom&seed=9&hash=230&fps=70" \
  >"$work/held.html"
href=$(check href held.html) || die "the page held at 230 gives no link"
[ "$href" = "?effect=zoom&fps=70&seed=9&keys=esc%40340&hash=230&at=230" ] || fail "the page's link is $href"
link=$base$href
check frames held.html 230 || fail "the page held at 230 does not show capture 230"

start_xvfb 1280x1024x24
program=""
at_exit '[ -n "$program" ] && stop_job $program'
"$bin/qel" open "$link" -q --shots "$work/shots" >"$work/open.out" 2>"$work/open.err" &
program=$!
window=""
held() { window=$(xdotool search --name '^qel.*zoom.*paused at 230' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 120 held || die "qel open $link: no window held at 230: $(cat "$work/open.err")"
titles_of "$window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key F12
wait_for 30 eval 'compgen -G "$work/shots/zoom-*.png" >/dev/null' || die "F12 saved no screenshot"
xdotool key ctrl+shift+c
wait_for 30 had_title "copied the link to this run at 230*" || die "no title said the link was copied"
xdotool key a  # goes on, and is swallowed
xdotool keydown Escape
wait_exit 60 $program || die "Esc did not end zoom"
xdotool keyup Escape
program=""
check shot "$(ls "$work/shots/"zoom-*.png)" 230 || fail "the window held at 230 does not show capture 230"
# The same link back, but for the page's own test parameter, which qel open says it left out.
grep -qx "qel: copied ${link/&hash=230/}" "$work/open.err" ||
  fail "the window copied another link than ${link/&hash=230/}: $(cat "$work/open.err")"
grep -q "the link's hash=230 is the page's own; left out" "$work/open.err" || fail "hash=230 said nothing"

# The native run to the page: its printed link shows that run, every frame.
printed=$("$bin/qel" run zoom --keys esc@340 --seed 9 --size 320x200 --host headless --print-link \
  --page "$base" -q) || die "--print-link: $printed"
[ "$printed" = "${base}?effect=zoom&seed=9&keys=esc%40340&size=320x200" ] || fail "--print-link printed $printed"
browser --virtual-time-budget=$((340 * 15 + 3000)) --dump-dom "${printed}&hash=1-340" >"$work/run.html"
check frames run.html 1-340 || fail "the printed link does not show the native run"
[ "$base$(check href run.html)" = "${printed}&hash=1-340" ] || fail "the page's link to it is $(check href run.html)"
finish "one link: the page's opened natively held at its frame, the native one on the page"
