#!/usr/bin/env bash
# An install into a prefix of its own: every part where it belongs, qel runs an effect from
# an unrelated folder with the installed data, a program started alone points to that data,
# and the man page renders and names every option that qel --help lists.
. "$(dirname "$0")/../support/lib.sh"
bin=$1
build=$(cd "$bin/.." && pwd)
need man
[ -f "$build/man/qel.1" ] || skip "no man page made (no help2man)"
fail() { die "$*"; }  # every failure here ends the test
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
for part in bin/qel libexec/qel/{flat,zoom,goldbob,shadebob,qel_data} \
            share/qel/{goldbob.raw,qel-flat.TEX,qel-zoom.TEX} share/man/man1/qel.1 \
            share/doc/qel/README.md; do
  [ -e "$prefix/$part" ] || fail "not installed: $part"
done
[ "$(ls "$prefix/bin")" = qel ] || fail "bin/ holds more than qel: $(ls "$prefix/bin")"

mkdir "$work/elsewhere"
cd "$work/elsewhere" || fail "cd"
"$prefix/bin/qel" run flat --host headless --keys esc@3 --text screen.txt >out 2>err
code=$?
[ $code -eq 0 ] || { cat err; fail "installed qel run flat: expected exit 0, got $code"; }
grep -qx "flat: a mirrored texture plane swinging. Esc ends it." out || { cat out; fail "no line before flat"; }
grep -q "coded by" screen.txt || { cat screen.txt; fail "no credits after flat"; }

QEL_HOST=headless "$prefix/libexec/qel/zoom" >out 2>err
code=$?
[ $code -eq 2 ] || fail "zoom alone in an empty folder: expected exit 2, got $code"
grep -qxF "(the data files are in $prefix/share/qel; qel run zoom finds them)" err ||
  { cat err; fail "no hint to the installed data"; }

"$prefix/bin/qel" data mine >out 2>err || { cat err; fail "installed qel data"; }
cmp -s mine/qel-zoom.TEX "$prefix/share/qel/qel-zoom.TEX" || fail "qel data wrote another qel-zoom.TEX"

LC_ALL=C MANWIDTH=200 man --nh --nj -l "$prefix/share/man/man1/qel.1" >man.txt 2>man.err ||
  { cat man.err; fail "man -l"; }
[ -s man.err ] && { echo "man -l said:"; cat man.err; }
grep -q "^NAME" man.txt && grep -q "qel - run four VGA effects" man.txt || fail "no NAME section"
options=$("$prefix/bin/qel" --help | grep -oE '^  (-[a-z], )?--[a-z]+' | sed 's/.*--/--/')
[ "$(echo "$options" | wc -l)" -ge 15 ] || fail "qel --help lists too few options: $options"
for option in $options; do
  grep -q -e "$option" man.txt || fail "the man page does not name $option"
done
grep -qF "$build" man.txt && fail "the man page names the build folder"
echo "installed; $(echo "$options" | wc -l) options in the man page"
exit 0
