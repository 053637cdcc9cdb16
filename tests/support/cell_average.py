# What the terminal display draws for a 320x200 picture, for the terminal tests to compare
# with: each half cell the area average of the pixels it covers, rounded.


def taps(source, n):
    """For each of n outputs, the sources it covers and by how much (out of `source`)."""
    out = []
    for o in range(n):
        lo, hi, t = o * source, (o + 1) * source, []
        for s in range(lo // n, source):
            if s * n >= hi:
                break
            w = min(hi, (s + 1) * n) - max(lo, s * n)
            if w > 0:
                t.append((s, w))
        out.append(t)
    return out


def half_cells(picture, width, halves):
    """picture: 200 rows of 320 (r, g, b); the colours of `halves` rows of `width` halves."""
    across, down = taps(320, width), taps(200, halves)
    sums = [[tuple(sum(wt * picture[y][s][ch] for s, wt in t) for ch in range(3)) for t in across]
            for y in range(200)]
    return [[tuple((sum(wt * sums[s][x][ch] for s, wt in down[sy]) + 32000) // 64000
                   for ch in range(3)) for x in range(width)] for sy in range(halves)]
