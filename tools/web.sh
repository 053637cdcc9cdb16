#!/usr/bin/env bash
# The web page: builds the web preset if needed (a line and its progress; nothing when it is
# built), then serves build-web/ on this computer only.
#   tools/web.sh [PORT]       serve on PORT (default 8070) and print the page's address
#   tools/web.sh --measure    the page's size with each effect's module (gzip) and its encoders',
#                             and the first frame's time after a cold load in headless Chromium
#   tools/web.sh --seek [N]   a seek to N (60000) from a cold load against the native run to N
#                             (build/bin, headless), the median of 3 and of 5
set -euo pipefail
cd "$(dirname "$0")/.."
command -v em++ >/dev/null || { echo "qel: the web build needs emscripten (tools/deps.sh --dev installs it)" >&2; exit 1; }
port=8070
if [ "${1:-}" != --measure ] && [ "${1:-}" != --seek ]; then
  port=${1:-8070}
  [[ $port =~ ^[0-9]+$ ]] && [ "$port" -le 65535 ] ||
    { echo "qel: tools/web.sh takes a port, 0 to 65535, --measure or --seek [N]; got '$port'" >&2; exit 64; }
fi
. tools/lib.sh
build web "the page and the four programs for it (WebAssembly)"

if [ "${1:-}" != --measure ] && [ "${1:-}" != --seek ]; then
  # Python's server, without a line for each request; a port it cannot take is said plainly.
  exec /usr/bin/python3 -c '
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
port = int(sys.argv[1])
try:
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(Quiet, directory="build-web"))
except OSError as e:
    sys.exit(f"qel: cannot serve the page on 127.0.0.1:{port}: {e.strerror}")
print(f"qel: the page is at http://127.0.0.1:{server.server_port}/ (Ctrl-C stops the server)",
      flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' "$port"
fi

serve() {
  work=$(mktemp -d)
  /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory build-web 0 >"$work/server.log" 2>&1 &
  server=$!
  trap 'kill $server; rm -rf "$work"' EXIT
  for _ in $(seq 50); do grep -q ' port ' "$work/server.log" && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
}

if [ "${1:-}" = --seek ]; then
  n=${2:-60000}
  [ -x build/bin/zoom ] || { echo "qel: the native build first (cmake --build --preset default)" >&2; exit 1; }
  serve
  node tests/displays/web/web_page.mjs seek "http://127.0.0.1:$port/" "$work" "$n" |
    while read -r effect held loaded; do
      case $effect in flat|zoom) end=esc@$n ;; *) end=key@$n ;; esac
      native=$(for _ in 1 2 3 4 5; do
        (cd build/bin && start=$(date +%s%N) &&
          QEL_HOST=headless QEL_SEED=1 QEL_KEYS=$end "./$effect" >/dev/null 2>&1
          echo $(( ($(date +%s%N) - start) / 1000000 )))
      done | sort -n | sed -n 3p)
      echo "$effect: held at $n ${held} ms after the load began (the module ${loaded} ms);" \
           "native to $n ${native} ms; 2x native + the module's load $((2 * native + loaded)) ms"
    done
  exit 0
fi

gz() { gzip -9c "$@" | wc -c; }
page=0
for file in index.html qel.css qel.js record.js osd.js views.js; do page=$((page + $(gz "build-web/$file"))); done
for effect in shadebob goldbob flat zoom; do
  module=$(($(gz "build-web/$effect.js") + $(gz "build-web/$effect.wasm")))
  echo "$effect: the page and its module $(( (page + module + 512) / 1024 )) KB gzip" \
       "($(( (module + 512) / 1024 )) KB the module, $(( (page + 512) / 1024 )) KB the page)"
done
echo "the encoders, loaded when the page first records or saves a screenshot:" \
     "$(( ($(gz build-web/encode.js) + 512) / 1024 )) KB gzip"
serve
node tests/displays/web/web_page.mjs measure "http://127.0.0.1:$port/" "$work"
