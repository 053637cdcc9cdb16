#!/usr/bin/env bash
# An install into a prefix of its own, stripped: every part where it belongs, the README's
# pictures beside it, qel runs an effect from an unrelated folder with the installed data, a
# program started alone points to that data, and the man page renders, names every option
# that qel --help lists and has the keys and exit status as sections of their own. Then the
# same from a tree only configured, whose install builds what it installs and nothing more.
. "$(dirname "$0")/../support/lib.sh"
bin=$1
build=$(cd "$bin/.." && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
need man
[ -f "$build/man/qel.1" ] || skip "no man page made (no help2man)"
fail() { die "$*"; }  # every failure here ends the test
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
for part in bin/qel libexec/qel/{flat,zoom,goldbob,shadebob,qel_data,qel_window.so} \
            share/qel/{goldbob.raw,qel-flat.TEX,qel-zoom.TEX} share/man/man1/qel.1.gz \
            share/doc/qel/{README.md,changelog.gz,copyright}; do
  [ -e "$prefix/$part" ] || fail "not installed: $part"
done
[ "$(ls "$prefix/bin")" = qel ] || fail "bin/ holds more than qel: $(ls "$prefix/bin")"
for program in "$prefix"/bin/qel "$prefix"/libexec/qel/*; do
  readelf -S "$program" | grep -q '\.symtab' && fail "not stripped: $program"
done
for picture in $(grep -oE '\(docs/[^)]+\)' "$source/README.md" | tr -d '()' | sort -u); do
  [ -f "$prefix/share/doc/qel/$picture" ] || fail "the installed README shows $picture, which is not installed"
done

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

LC_ALL=C MANWIDTH=200 man --nh --nj -l "$prefix/share/man/man1/qel.1.gz" >man.txt 2>man.err ||
  { cat man.err; fail "man -l"; }
[ -s man.err ] && { echo "man -l said:"; cat man.err; }
grep -q "^NAME" man.txt && grep -q "qel - run four VGA effects" man.txt || fail "no NAME section"
options=$("$prefix/bin/qel" --help | grep -oE '^  (-[a-z], )?--[a-z]+' | sed 's/.*--/--/')
[ "$(echo "$options" | wc -l)" -ge 15 ] || fail "qel --help lists too few options: $options"
for option in $options; do
  grep -q -e "$option" man.txt || fail "the man page does not name $option"
done
grep -qF "$build" man.txt && fail "the man page names the build folder"
for section in KEYS "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  grep -qx "$section" man.txt || { cat man.txt; fail "no section $section in the man page"; }
done
sed -n '/^DESCRIPTION/,/^[A-Z]/p' man.txt | grep -qi "exit status" &&
  fail "the exit status is inside DESCRIPTION"
sed -n '/^KEYS/,/^EXIT STATUS/p' man.txt | grep -q "Alt+Enter" || fail "no Alt+Enter under KEYS"
echo "installed; $(echo "$options" | wc -l) options in the man page"

# A tree that is only configured installs whole: the install builds what it installs, as
# cpack's does, and only that (no test, no benchmark): the target tools/run.sh builds.
run_build=$work/run-build
cmake -S "$source" -B "$run_build" -G Ninja --log-level=WARNING >"$work/run-build.log" 2>&1 ||
  { cat "$work/run-build.log"; fail "configure the run build"; }
CMAKE_BUILD_PARALLEL_LEVEL=4 cmake --install "$run_build" --prefix "$work/run-prefix" \
  >"$work/run-install.log" 2>&1 || { tail -30 "$work/run-install.log"; fail "cmake --install of a tree not built"; }
for part in bin/qel libexec/qel/flat share/qel/qel-flat.TEX share/man/man1/qel.1.gz; do
  [ -e "$work/run-prefix/$part" ] || fail "not installed from a tree not built: $part"
done
for built in qel_tests qel_bench; do
  [ -e "$run_build/bin/$built" ] && fail "the install built $built, which it does not install"
done
target=$(sed -n 's/^build default "[^"]*" \([a-z_]*\)$/\1/p' "$source/tools/run.sh")
[ -n "$target" ] || fail "tools/run.sh names no target"
cmake --build "$run_build" --target "$target" >"$work/run-target.log" 2>&1 ||
  { cat "$work/run-target.log"; fail "build $target as tools/run.sh does"; }
grep -q "no work to do" "$work/run-target.log" ||
  { cat "$work/run-target.log"; fail "the install left part of $target unbuilt"; }
echo "installed from a tree not built, building $target only"

# Without the man page (as without help2man) the build goes on, and the install says that it
# leaves the page out.
rm -rf "$run_build/man"
cmake -S "$source" -B "$run_build" -DQEL_MAN_PAGE=OFF --log-level=ERROR \
  >>"$work/run-build.log" 2>&1 || { cat "$work/run-build.log"; fail "configure without the man page"; }
cmake --build "$run_build" -j 4 --target "$target" >"$work/no-man.log" 2>&1 ||
  { cat "$work/no-man.log"; fail "build $target without the man page"; }
grep -q "so no man page" "$work/no-man.log" || { cat "$work/no-man.log"; fail "no line on the man page"; }
cmake --install "$run_build" --prefix "$work/no-man" >"$work/no-man-install.log" 2>&1 ||
  { cat "$work/no-man-install.log"; fail "cmake --install without a man page"; }
grep -q "Not installing the man page" "$work/no-man-install.log" ||
  { cat "$work/no-man-install.log"; fail "the install does not say it leaves the man page out"; }
[ -e "$work/no-man/bin/qel" ] && [ ! -e "$work/no-man/share/man/man1/qel.1.gz" ] ||
  fail "without the man page: qel installed, and no page"
exit 0
