#!/usr/bin/env bash
# Installs the Debian 12 packages qel needs, after saying which they are and how much they
# take. apt installs them as root (or through sudo), without the packages they only recommend.
usage="usage: tools/deps.sh [--dev] [--yes]
  (none)     what building and running qel need: tools/run.sh, cmake --install
  --dev      also what its tests, the web page and the Debian package need: tools/test.sh
  -y, --yes  install without asking (as when standard input is not a terminal)"
set -euo pipefail

# Building and running: the compiler and the build, the libraries the programs and qel link,
# the window's font for its on-screen display, and the man page.
run_set=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core libx11-dev zlib1g-dev
  libpng-dev libgif-dev libjpeg-dev libwebp-dev libcli11-dev libimagequant-dev
  help2man man-db
)
# The tests and checks (GoogleTest, Google Benchmark, clang's tidy, format and fuzzer; a
# private X server and a window manager for it, xclip to read its clipboard, tmux and the
# terminals the displays are tried in; ImageMagick, PIL and gifsicle to look at pictures; ffmpeg
# to record MP4 and MKV; img2webp and img2sixel to measure against), the web page (emscripten,
# Node.js for its encoders, and Chromium to try it), and the package (dpkg-shlibdeps, file,
# lintian).
dev_set=(
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-tidy clang-format libclang-rt-14-dev
  xvfb xauth x11-utils xdotool openbox xclip tmux xterm kitty
  imagemagick python3 python3-pil gifsicle ffmpeg webp libsixel-bin
  emscripten chromium nodejs
  dpkg-dev file lintian
)

what="building and running qel"
dev=
yes=
[ -t 0 ] || yes=1
for arg in "$@"; do
  case $arg in
    --dev) dev=1 what="building, running and testing qel, its web page and its package" ;;
    -y | --yes) yes=1 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "tools/deps.sh: no option '$arg'" >&2; echo "$usage" >&2; exit 64 ;;
  esac
done
packages=("${run_set[@]}")
[ -z "$dev" ] || packages+=("${dev_set[@]}")
# The page's encoders install with npm ci (web/package-lock.json). Debian's npm is a package of
# its own; a Node.js from elsewhere (NodeSource's) brings its own npm, which Debian's would
# replace along with that Node.js.
[ -z "$dev" ] || command -v npm >/dev/null 2>&1 || packages+=(npm)

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "qel: tools/deps.sh installs Debian packages with apt, which this system does not have;" >&2
  echo "install what these Debian packages hold: ${packages[*]}" | fmt -w 92 >&2
  exit 1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "qel: everything $what needs is installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "qel: $what needs these Debian packages; as root run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "${sudo[@]}" apt-get update -qq >"$log" 2>&1; then
  cat "$log" >&2
  echo "qel: apt-get update failed" >&2
  exit 1
fi

# What apt would install, the missing packages with all they depend on, and its size.
install=(apt-get install --no-install-recommends)
if ! plan=$("${install[@]}" --simulate "${missing[@]}" 2>&1); then
  echo "$plan" >&2
  exit 1
fi
# "Inst NAME (VERSION ...)" is a new package, "Inst NAME [OLD] (VERSION ...)" an upgrade.
count=$(grep -c '^Inst [^ ]* (' <<<"$plan" || true)
upgrades=$(grep -c '^Inst [^ ]* \[' <<<"$plan" || true)
sizes=$("${sudo[@]}" "${install[@]}" --assume-no "${missing[@]}" 2>&1 || true)
disk=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used\./\1/p' <<<"$sizes")
download=$(sed -n 's/^Need to get \([^ ]* [^ ]*\).*/\1/p' <<<"$sizes")
echo "qel: $what needs ${#missing[@]} Debian packages that are not installed:"
fmt -w 92 <<<"${missing[*]}" | sed 's/^/  /'
also=""
[ "$upgrades" -eq 0 ] || also=" and $upgrades upgraded"
echo "With what they depend on, that is $count new packages$also, ${disk:-? MB} on disk (${download:-? MB} to download)."
if [ -z "$yes" ]; then
  read -r -p "Install them? [Y/n] " answer
  case $answer in
    "" | [Yy]*) ;;
    *) echo "qel: nothing installed"; exit 1 ;;
  esac
fi
echo "qel: installing them..."
if ! "${sudo[@]}" "${install[@]}" -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "qel: apt-get install failed (above, its last lines)" >&2
  exit 1
fi
echo "qel: installed"
