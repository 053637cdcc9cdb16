#!/usr/bin/env bash
# Installs the Debian packages qel builds, tests and runs with.
set -euo pipefail
packages=(
  g++ cmake make pkg-config clang-tidy clang clang-format libclang-rt-14-dev
  libsdl2-dev libx11-dev libpng-dev libgif-dev libjpeg-dev libwebp-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick tmux python3 python3-pil xterm kitty fonts-dejavu-core
  zlib1g-dev
  ffmpeg gifsicle libsixel-bin
  libcli11-dev libimagequant-dev help2man man-db lintian dpkg-dev
  emscripten chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "qel needs these Debian packages; as root run:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
