#!/usr/bin/env bash
# The Debian package: cpack makes qel_VERSION_ARCH.deb from the build, its library
# dependencies computed, ffmpeg recommended, every format named in its description and the
# licence of LICENSE in its copyright file; lintian finds no error in it, and every binary is
# hardened as Debian's packages are; and from its files,
# extracted alone, qel runs an effect and man shows the page.
set -u
bin=$1
build=$(cd "$bin/.." && pwd)
# Skipped (77) without its tools, except in CI, where tools/deps.sh --dev installed them.
skip() { echo "$1: skipped"; [ "${CI:-}" = true ] && exit 1; exit 77; }
for tool in cpack dpkg-deb dpkg-shlibdeps lintian man file readelf; do
  command -v $tool >/dev/null || skip "no $tool"
done
[ -f "$build/man/qel.1.gz" ] || skip "no man page made (no help2man)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version=$("$bin/qel" --version | cut -d' ' -f2)
deb=$work/qel_${version}_$(dpkg --print-architecture).deb
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || { ls "$work"; fail "no $(basename "$deb")"; }
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpng16-16 libsdl2-2.0-0 libjpeg62-turbo libwebp7; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

# MP4 and MKV need the ffmpeg program, which apt then installs with qel unless told not to.
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = ffmpeg ] || fail "Recommends: expected ffmpeg, got '$recommends'"
description=$(dpkg-deb -f "$deb" Description)
for format in GIF WebP MP4 MKV PNG JPEG BMP kitty sixel iTerm2; do
  grep -qw "$format" <<<"$description" || fail "the description does not name $format: $description"
done
# The copyright file carries the licence of LICENSE, word for word, in Debian's layout.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/qel/copyright >"$work/copyright" ||
  fail "no copyright file in the package"
grep -qx "License: Expat" "$work/copyright" || fail "the copyright file names no Expat (MIT) licence"
sed -n '/^License: Expat$/,$p' "$work/copyright" | tail -n +2 >"$work/licence.debian"
grep -qvE '^ (\.|[^ ].*)$' "$work/licence.debian" &&
  fail "the copyright file's licence has a line that is neither ' .' nor indented text"
sed 's/^ //; s/^\.$//' "$work/licence.debian" >"$work/licence"
sed -n '/^Permission is hereby granted/,$p' "$(dirname "$0")/../../LICENSE" | diff - "$work/licence" ||
  fail "the copyright file's licence differs from LICENSE"

lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && echo "(lintian's warnings above)"
# Built hardened: lintian's own checks (fortified functions, read-only relocations bound at
# start, position independence) find nothing, and every program has the stack protector. A
# sanitizers' build is not hardened: it checks more itself, and is never packaged.
hardened=true
grep -q '^QEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && hardened=false
if $hardened; then
  grep -E ': hardening-' "$work/lintian.log" && fail "a binary is not hardened (lintian, above)"
fi

root=$work/extracted
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
if $hardened; then
  for binary in "$root"/usr/bin/* "$root"/usr/libexec/qel/*; do
    file -b "$binary" | grep -q '^ELF' || continue
    readelf -W --dyn-syms "$binary" | grep -q __stack_chk_fail ||
      fail "$(basename "$binary") is built without the stack protector"
  done
fi
mkdir "$work/elsewhere"
cd "$work/elsewhere" || fail "cd"
"$root/usr/bin/qel" run flat --host headless --keys esc@100 --text screen.txt >out 2>err
code=$?
[ $code -eq 0 ] || { cat err; fail "the extracted qel run flat: expected exit 0, got $code"; }
grep -q "coded by" screen.txt || { cat screen.txt; fail "no credits after flat"; }
LC_ALL=C MANWIDTH=80 man --nh --nj -l "$root/usr/share/man/man1/qel.1.gz" >man.txt 2>man.err ||
  { cat man.err; fail "man -l"; }
grep -qx KEYS man.txt || fail "no KEYS in the extracted man page"
echo "$(basename "$deb"): lintian clean, runs from its extraction"
exit 0
