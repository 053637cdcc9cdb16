#!/usr/bin/env bash
# Builds the web preset if needed and serves the page on this computer only:
#   tools/web.sh [PORT]        (default 8070), then open the URL it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8070}
command -v em++ >/dev/null || { echo "qel: the web build needs emscripten (tools/deps.sh installs it)" >&2; exit 1; }
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)" >/dev/null
echo "qel: serving build-web/ at http://127.0.0.1:$port/ (Ctrl-C stops)"
exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory build-web "$port"
