# terminal_tmux_test.sh: the bytes written to the terminal (pipe-pane), frame by frame: every
# cell sets both its colours, or is a blank on its background; no full blocks. The status
# line, should it be drawn meanwhile, is left out.
# Usage: tmux_bytes_check.py BYTES_FILE
import re, sys
data = open(sys.argv[1], 'rb').read().decode('utf-8', 'replace')
# The status line on the last row is text on the terminal's own colours, not cells.
data = re.sub(r'\x1b\[\d+H\x1b\[0m[^\x1b]*\x1b\[K', '', data)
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
