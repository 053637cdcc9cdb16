#!/usr/bin/env bash
# Ctrl+F12 and Ctrl+Shift+C in the window under Xvfb, typed with xdotool: the last two seconds
# shown are saved as an animated PNG (the key format) that decodes to the 140 captures up to
# the moment of the key, each exact, and the title says so; the link to the run is copied onto
# the clipboard and said on standard error at the end, and neither key reaches zoom, which
# Esc then ends.
. "$(dirname "$0")/../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need Xvfb xdotool xprop
need_pil
start_xvfb 1280x1024x24
program=""
at_exit '[ -n "$program" ] && stop_job $program'
fail() { cat "$work/err"; die "$*"; }  # every failure here ends the test
one() { compgen -G "$work/shots/$1" >/dev/null; }
captured() { [ -f "$work/cap/$(printf %06d "$1").png" ]; }

mkdir -p "$work/cap"
(cd "$bin" && exec env QEL_HOST=window QEL_SEED=5 QEL_LAST=2 QEL_KEY_FORMAT=png QEL_SIZE=320x200 \
  QEL_SHOTS="$work/shots" QEL_CAPTURE="$work/cap" ./zoom) >"$work/out" 2>"$work/err" &
program=$!
window=""
find_window() { window=$(xdotool search --name '^qel.*zoom' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 60 find_window || fail "no window for zoom"
titles_of "$window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# Past the two seconds it keeps, on a machine four times slower too.
wait_for 120 captured 300 || fail "zoom did not show 300 frames"

xdotool key ctrl+F12
wait_for 60 one 'zoom-*.png' || fail "Ctrl+F12 saved no file"
png=$(ls "$work/shots/"*.png)
name=$(basename "$png")
[[ $name =~ ^zoom-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "saved as $name"
wait_for 30 had_title "saving the last 2.0 s as $name*" || fail "no title said 'saving the last 2.0 s as $name'"
wait_for 30 had_title "saved $name (140 frames, 2.0 s)*" || fail "no title said 'saved $name (140 frames, 2.0 s)'"

xdotool key ctrl+shift+c
wait_for 30 had_title "copied the link to this run*" || fail "no title said the link was copied"
link="http://127.0.0.1:8070/?effect=zoom&seed=5&size=320x200&last=2&format=png"
if command -v xclip >/dev/null; then
  [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$link" ] ||
    fail "the clipboard holds '$(xclip -o -selection clipboard 2>&1)'"
fi
kill -0 $program 2>/dev/null || fail "the keys ended zoom"

# Held, as a person holds it: zoom sees only the last byte the keyboard sent, as on a PC.
xdotool keydown Escape
wait_exit 60 $program || fail "Esc did not end zoom"
xdotool keyup Escape
program=""
[ "$code" = 0 ] || fail "zoom ended with $code"
grep -qx "qel: saved $png (140 frames, 2.0 s)" "$work/err" || fail "no line said $name was saved"
grep -qx "qel: copied $link" "$work/err" || fail "no line said the link was copied"
/usr/bin/python3 "$(dirname "$0")/last_check.py" "$png" "$work/cap" 140 || fail "$name is not the last 140 captures"
echo "Ctrl+F12 saved $name, Ctrl+Shift+C copied $link"
