#!/usr/bin/env bash
# The page's cost in headless Chromium: the processor time of all of Chromium's processes over
# 10 s, as a share of one core, for each effect running at 70 frames a second and held at a
# frame; and, for comparison, a bare page that puts a 320x200 picture on a canvas as large at
# every paint. Builds the web preset first.
# Usage: tools/web_cpu.sh [EFFECT...]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
build web "the page and the four programs for it (WebAssembly)"
effects=("$@")
[ ${#effects[@]} -gt 0 ] || effects=(shadebob goldbob flat zoom)

work=$(mktemp -d)
mkdir "$work/site"
ln -s "$PWD"/build-web/*.{html,js,css,wasm} "$work/site/"
cat >"$work/site/bare.html" <<'HTML'
<!doctype html><body style="margin:0;background:#000">
<canvas width="320" height="200" style="width:640px;height:480px;image-rendering:pixelated"></canvas>
<script>
  const context = document.querySelector('canvas').getContext('2d', {alpha: false});
  const image = context.createImageData(320, 200);
  const pixels = new Uint32Array(image.data.buffer);
  let n = 0;
  (function paint() {
    ++n;
    for (let i = 0; i < pixels.length; ++i) pixels[i] = 0xFF000000 | (i * n);
    context.putImageData(image, 0, 0);
    requestAnimationFrame(paint);
  })();
</script>
HTML
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q ' port ' "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
# share URL: the share of a core Chromium's processes take over 10 s, after 3 s to settle.
share() {
  chromium --headless=new "${sandbox[@]}" --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --user-data-dir="$(mktemp -d -p "$work")" --window-size=960,720 "$1" 2>/dev/null &
  local browser=$!
  sleep 3
  /usr/bin/python3 - "$browser" <<'PY'
import os, sys, time
root = int(sys.argv[1])
def tree():
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(pid), int(fields[11]) + int(fields[12])))
    total, todo = 0, [root]
    while todo:
        for pid, ticks in children.get(todo.pop(), []):
            total += ticks
            todo.append(pid)
    return total + sum(int(x) for x in open(f"/proc/{root}/stat").read().rsplit(")", 1)[1].split()[11:13])
start, t0 = tree(), time.monotonic()
time.sleep(10)
spent = (tree() - start) / os.sysconf("SC_CLK_TCK")
print(f"{100 * spent / (time.monotonic() - t0):.1f}%")
PY
  kill "$browser" 2>/dev/null
  wait "$browser" 2>/dev/null || true
}
for effect in "${effects[@]}"; do
  running=$(share "http://127.0.0.1:$port/?effect=$effect&seed=1")
  held=$(share "http://127.0.0.1:$port/?effect=$effect&seed=1&pause=20")
  echo "$effect: $running of a core at 70 frames a second, $held held"
done
echo "a bare page drawing a 320x200 canvas at every paint: $(share "http://127.0.0.1:$port/bare.html") of a core"
