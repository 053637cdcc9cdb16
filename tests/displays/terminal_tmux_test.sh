#!/bin/bash
# The terminal host end to end, in a private tmux server: shadebob draws in a 160x50 pane
# (checked cell by cell against the frame it captured at the same time), and whichever way
# it ends - a key, Ctrl-C, an error stop, any ending signal - the shell gets its terminal back.
# Usage: terminal_tmux_test.sh BIN_DIR. Exit 77 when tmux or python3 is missing.
set -u
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
# Skipped (77) without its tools, except in CI, where tools/deps.sh installed them.
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
command -v tmux >/dev/null || skip "tmux is missing"
command -v python3 >/dev/null && python3 -c 'import zlib' 2>/dev/null ||
  skip "python3 is missing"
[ -x "$bin/shadebob" ] || { echo "no $bin/shadebob"; exit 1; }

work=$(mktemp -d)
export QEL_TEST_DIR=$(cd "$(dirname "$0")/../support" && pwd) PYTHONDONTWRITEBYTECODE=1  # cell_average.py
# Every session has a server of its own: a new one on the socket of a server still shutting
# down would be refused.
runs=0
socket=qeltest-$$-$runs
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# wait_for SECONDS COMMAND...: until the command succeeds, or false after the time.
wait_for() {
  local tenths=$(($1 * 10)); shift
  while ((tenths-- > 0)); do "$@" && return 0; sleep 0.1; done
  return 1
}
alternate() { [ "$(tm display -p -t qel '#{alternate_on}')" = "$1" ]; }
exited() { [ -s "$work/exit" ]; }

# start COLORTERM COMMAND: a fresh 160x50 session running COMMAND in a plain shell, which
# afterwards writes the exit code and the terminal settings.
start() {
  tm kill-server 2>/dev/null
  runs=$((runs + 1))
  socket=qeltest-$$-$runs
  rm -f "$work/exit" "$work/stty" "$work/pid"
  tm new-session -d -s qel -x 160 -y 50 -e COLORTERM="$1" -e LANG=C.UTF-8 \
    -e PS1='$ ' "bash --norc --noprofile"
  tm set -g status off
  tm send-keys -t qel "cd '$work' && $2; echo \$? > '$work/exit'; stty -a > '$work/stty'" Enter
}

# given_back WHAT CODE: the run ended with CODE and the terminal is as before.
given_back() {
  wait_for 10 exited || { fail "$1: the program did not end"; return; }
  [ "$(cat "$work/exit")" = "$2" ] || fail "$1: exit code $(cat "$work/exit"), expected $2"
  wait_for 5 test -s "$work/stty" || fail "$1: stty did not run"
  alternate 0 || fail "$1: still in the alternate screen"
  [ "$(tm display -p -t qel '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden"
  grep -qw -- '-icanon' "$work/stty" && fail "$1: canonical mode is off"
  grep -qw -- '-echo' "$work/stty" && fail "$1: echo is off"
  grep -qw -- 'icanon' "$work/stty" || fail "$1: no icanon in stty -a"
}

check_pane() {
  python3 - "$@" <<'EOF'
import os, re, struct, sys, zlib
sys.path.insert(0, os.environ['QEL_TEST_DIR'])
from cell_average import half_cells

def read_png(path):
    data = open(path, 'rb').read()
    pos, idat, width, height, palette = 8, b'', 0, 0, []
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR': width, height = struct.unpack('>II', body[:8])
        if kind == b'PLTE': palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        if kind == b'IDAT': idat += body
        pos += 12 + length
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return [[palette[i] for i in row] for row in rows]

def parse_pane(text):
    grid, fg, bg = [], None, None
    for line in text.split('\n'):
        row, i = [], 0
        while i < len(line):
            m = re.match(r'\x1b\[([0-9;]*)m', line[i:])
            if m:
                ps = [int(p) if p else 0 for p in m.group(1).split(';')]
                k = 0
                while k < len(ps):
                    if ps[k] == 0: fg = bg = None
                    elif ps[k] == 39: fg = None
                    elif ps[k] == 49: bg = None
                    elif ps[k] in (38, 48):
                        which, truecolour = ps[k], ps[k + 1] == 2
                        v = tuple(ps[k + 2:k + 5]) if truecolour else ('index', ps[k + 2])
                        k += 4 if truecolour else 2
                        if which == 38: fg = v
                        else: bg = v
                    k += 1
                i += m.end()
                continue
            row.append((line[i], fg, bg))
            i += 1
        grid.append(row)
    return grid

def halves(cell):
    ch, fg, bg = cell
    return {'\u2580': (fg, bg), '\u2584': (bg, fg), '\u2588': (fg, fg)}.get(ch, (bg, bg))

mode, pane_file = sys.argv[1], sys.argv[2]
grid = parse_pane(open(pane_file, encoding='utf-8', errors='replace').read())
cells = {(x, y): halves(c) for y, row in enumerate(grid) for x, c in enumerate(row)}
left, width, height = 13, 133, 50
problems = []
colours = [c for hv in cells.values() for c in hv if c is not None]
if mode == '256':
    if any(c[0] != 'index' for c in colours): problems.append('24-bit colour without COLORTERM')
    if not any(c[0] == 'index' and c[1] != 16 for c in colours): problems.append('no picture')
    print('\n'.join(problems) or 'ok')
    sys.exit(1 if problems else 0)
# Outside the picture area every cell is black (or blank).
for (x, y), hv in cells.items():
    if not left <= x < left + width and any(c not in (None, (0, 0, 0)) for c in hv):
        problems.append('cell %d,%d outside the picture is %s' % (x, y, hv)); break
best = None
for png in sys.argv[3:]:
    want = half_cells(read_png(png), width, 2 * height)
    wrong = sum(1 for y in range(height) for x in range(width) for half in (0, 1)
                if (cells.get((left + x, y), (None, None))[half] or (0, 0, 0)) != want[2 * y + half][x])
    lit = sum(1 for row in want for c in row if c != (0, 0, 0))
    if best is None or wrong < best[0]: best = (wrong, png, lit)
if best is None: problems.append('no captured frame')
elif best[0] > 0: problems.append('%d half cells differ from %s' % best[:2])
elif best[2] < 200: problems.append('too little of the picture to tell: %d lit' % best[2])
print('\n'.join(problems) or 'ok: matches %s (%d lit half cells)' % (best[1], best[2]))
sys.exit(1 if problems else 0)
EOF
}

# 1. The picture, against the frames captured alongside; then a key ends it.
start truecolor "QEL_SEED=3 QEL_FPS=10 QEL_HOST=terminal QEL_CAPTURE='$work/cap' '$bin/shadebob'"
if wait_for 10 alternate 1; then
  sleep 2.5
  tm capture-pane -e -p -t qel > "$work/pane"
  last=$(ls "$work/cap" | sort | tail -1)
  n=$((10#${last%.png}))
  frames=()
  for k in $((n - 1)) $n $((n + 1)); do
    f=$(printf '%s/cap/%06d.png' "$work" "$k")
    [ -f "$f" ] && frames+=("$f")
  done
  sleep 0.3  # frame n+1 may still have been on its way to the disk
  f=$(printf '%s/cap/%06d.png' "$work" $((n + 1)))
  [ -f "$f" ] && frames+=("$f")
  check_pane true "$work/pane" "${frames[@]}" || fail "picture: see above"
  tm send-keys -t qel x
  given_back "a key" 0
else
  fail "shadebob never took the alternate screen"
fi

# 2. Ctrl-C is Ctrl-Break: exit 255, and the ^C on the normal screen.
start truecolor "QEL_HOST=terminal '$bin/shadebob'"
wait_for 10 alternate 1 || fail "Ctrl-C run: no alternate screen"
sleep 0.3
tm send-keys -t qel C-c
given_back "Ctrl-C" 255
tm capture-pane -p -t qel | grep -q '^\^C' || fail "Ctrl-C: no ^C line on the normal screen"

# 3. SIGTERM.
start truecolor "sh -c 'echo \$\$ > pid; QEL_HOST=terminal exec \"$bin/shadebob\"'"
wait_for 10 alternate 1 || fail "SIGTERM run: no alternate screen"
sleep 0.3
kill -TERM "$(cat "$work/pid")"
given_back "SIGTERM" 143

# 3b. Every other signal whose default ends the process ends it so, the terminal given back;
# SIGPIPE and SIGXFSZ are ignored (writes fail instead), so a key ends those runs.
for sig in HUP QUIT ILL TRAP ABRT BUS FPE SEGV USR1 USR2 ALRM XCPU VTALRM PROF SYS PIPE XFSZ; do
  start truecolor "sh -c 'echo \$\$ > pid; QEL_HOST=terminal exec \"$bin/shadebob\"'"
  wait_for 10 alternate 1 || { fail "SIG$sig run: no alternate screen"; continue; }
  sleep 0.3
  kill -"$sig" "$(cat "$work/pid")"
  case $sig in
    PIPE|XFSZ)
      sleep 0.3
      alternate 1 || fail "SIG$sig ended the run"
      tm send-keys -t qel x
      given_back "SIG$sig" 0 ;;
    # Under AddressSanitizer a fault goes on to its report, which ends with exit code 1.
    SEGV|BUS|FPE) given_back "SIG$sig" "$([ -n "${ASAN_OPTIONS:-}" ] && echo 1 ||
                                           echo $((128 + $(kill -l "$sig"))))" ;;
    *) given_back "SIG$sig" $((128 + $(kill -l "$sig"))) ;;
  esac
done

# 4. An error stop in mode 13h: the terminal first, then the line on the normal screen.
start truecolor "QEL_HEAP=1000 QEL_HOST=terminal '$bin/shadebob'"
given_back "error stop" 203
tm capture-pane -p -t qel | grep -q '^Runtime error 203 at ' || fail "error stop: no report line"

# 5. Without COLORTERM, the 256 colours.
start "" "QEL_SEED=3 QEL_HOST=terminal '$bin/shadebob'"
if wait_for 10 alternate 1; then
  sleep 1
  tm capture-pane -e -p -t qel > "$work/pane256"
  check_pane 256 "$work/pane256" || fail "256 colours: see above"
  tm send-keys -t qel Enter
  given_back "256 colours" 0
else
  fail "256-colour run: no alternate screen"
fi

# 6. goldbob's balls over its background, from the bytes written: every cell sets both its
# colours within the frame it is written in, or is a blank on its background, so that no cell
# ever shows a colour an earlier frame left (no full blocks at all).
cp "$bin/goldbob.raw" "$work/"
start truecolor "QEL_SEED=5 QEL_HOST=terminal '$bin/goldbob'"
if wait_for 10 alternate 1; then
  tm pipe-pane -o -t qel "cat >> '$work/bytes'"
  sleep 2
  tm pipe-pane -t qel
  tm send-keys -t qel x
  given_back "goldbob" 0
  python3 - "$work/bytes" <<'EOF' || fail "goldbob: see above"
import re, sys
data = open(sys.argv[1], 'rb').read().decode('utf-8', 'replace')
frames = data.split('\x1b[?2026h')[1:]
problems, cells = [], 0
for f, frame in enumerate(frames):
    fg = bg = None  # a frame stands alone: nothing is known of the colours before it
    i = 0
    while i < len(frame):
        m = re.match(r'\x1b\[([0-9;?]*)([A-Za-z])', frame[i:])
        if m:
            if m.group(2) == 'm':
                ps = [int(p) if p else 0 for p in m.group(1).split(';')]
                k = 0
                while k < len(ps):
                    if ps[k] == 0: fg = bg = None
                    elif ps[k] in (38, 48):
                        width = 4 if ps[k + 1] == 2 else 2
                        v = tuple(ps[k + 2:k + 1 + width])
                        if ps[k] == 38: fg = v
                        else: bg = v
                        k += width
                    k += 1
            i += m.end()
            continue
        ch = frame[i]
        i += 1
        if ch == '\u2588': problems.append('frame %d: a full block' % f)
        elif ch in '\u2580\u2584':
            cells += 1
            if fg is None or bg is None: problems.append('frame %d: a half block without both colours' % f)
        elif ch == ' ':
            cells += 1
            if bg is None: problems.append('frame %d: a blank without its background' % f)
if not frames: problems.append('no frames written')
if cells < 1000: problems.append('only %d cells written' % cells)
print('\n'.join(problems[:5]) or 'ok: %d frames, %d cells, each on its own colours' % (len(frames), cells))
sys.exit(1 if problems else 0)
EOF
else
  fail "goldbob never took the alternate screen"
fi

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
