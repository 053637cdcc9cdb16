#!/usr/bin/env bash
# tools/deps.sh against a stand-in apt and dpkg (scripts in a folder of the test's own, the
# only one on PATH): the run set holds no web compiler, browser or test framework and --dev
# adds them; what is missing and what apt would take is said before anything is installed;
# nothing missing asks apt nothing; without root or sudo it only says what to run; a failed
# install shows apt's last lines; without apt it says so; an unknown option is a usage error.
. "$(dirname "$0")/../support/lib.sh"
deps=$(cd "$(dirname "$0")/../.." && pwd)/tools/deps.sh

bin=$work/bin
mkdir "$bin"
for tool in bash cat env fmt grep mktemp rm sed tail; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
# dpkg-query -W -f=... NAME: installed when NAME is in $INSTALLED.
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
[[ " $INSTALLED " == *" ${!#} "* ]] && echo -n "install ok installed" || exit 1
EOF
# apt-get: each call logged; a simulation lists each package as new and one upgrade, the
# question is answered with the sizes, and an install checks that the plan was said first.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$APT_LOG"
packages=()
for a in "$@"; do [[ $a == -* || $a == install || $a == update ]] || packages+=("$a"); done
case " $* " in
  *" --simulate "*) for p in "${packages[@]}"; do echo "Inst $p (1.0 Debian:12/stable [amd64])"; done
                    echo "Inst libc6 [2.36-9] (2.36-9+deb12u10 Debian:12/stable [amd64])" ;;
  *" --assume-no "*) echo "Need to get 12.3 MB of archives."
                     echo "After this operation, 45.6 MB of additional disk space will be used."
                     echo "Abort."; exit 1 ;;
  *" -y "*) grep -q "45.6 MB on disk" "$OUT" || { echo "installed before saying so" >>"$APT_LOG"; }
            [ -z "${APT_FAILS:-}" ] || { echo "E: Unable to fetch some archives"; exit 100; } ;;
esac
exit 0
EOF
printf '#!/bin/bash\necho "${FAKE_UID:-0}"\n' >"$bin/id"
chmod +x "$bin"/dpkg-query "$bin"/apt-get "$bin"/id

# deps ARGS...: runs tools/deps.sh with stdin not a terminal; $code, $OUT and $APT_LOG after.
deps() {
  export OUT=$work/out APT_LOG=$work/apt.log
  rm -f "$OUT" "$APT_LOG"
  touch "$APT_LOG"
  PATH=$bin bash "$deps" "$@" </dev/null >"$OUT" 2>&1
  code=$?
}
run_set=$(echo g++ cmake ninja-build pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev \
  fonts-dejavu-core libx11-dev zlib1g-dev libpng-dev libgif-dev libjpeg-dev libwebp-dev libcli11-dev \
  libimagequant-dev help2man man-db)
dev_only="emscripten chromium libgtest-dev libgmock-dev libbenchmark-dev clang lintian xvfb openbox"

export INSTALLED=""
deps
[ $code -eq 0 ] || fail "the run set: expected exit 0, got $code: $(cat "$OUT")"
for p in $run_set; do grep -qw -- "$p" "$OUT" || fail "the run set does not name $p"; done
for p in $dev_only; do grep -qw -- "$p" "$OUT" "$APT_LOG" && fail "the run set installs $p"; done
grep -q "needs 18 Debian packages" "$OUT" || fail "no count of the packages: $(cat "$OUT")"
grep -qF "that is 18 new packages and 1 upgraded, 45.6 MB on disk (12.3 MB to download)" "$OUT" ||
  fail "no size before installing: $(cat "$OUT")"
grep -q "installed before saying so" "$APT_LOG" && fail "apt-get install ran before the plan was said"
grep -q -- "install --no-install-recommends -y" "$APT_LOG" || fail "no install: $(cat "$APT_LOG")"

deps --dev
[ $code -eq 0 ] || fail "--dev: expected exit 0, got $code"
for p in $run_set $dev_only; do grep -qw -- "$p" "$OUT" || fail "--dev does not name $p"; done

# What is installed already is not asked for; with all of it there, apt is not asked at all.
INSTALLED="cmake man-db" deps
grep -qw cmake "$OUT" && fail "cmake, installed, is asked for again"
INSTALLED="$run_set" deps
[ $code -eq 0 ] && [ ! -s "$APT_LOG" ] || fail "all installed: exit $code, apt asked: $(cat "$APT_LOG")"
grep -q "is installed" "$OUT" || fail "all installed, and nothing said: $(cat "$OUT")"

# Not root, and no sudo here: the command to run, and nothing done.
FAKE_UID=1000 deps
[ $code -eq 1 ] && [ ! -s "$APT_LOG" ] || fail "no root: exit $code, apt asked: $(cat "$APT_LOG")"
grep -q "apt-get install --no-install-recommends g++ cmake" "$OUT" ||
  fail "no root: no command to run: $(cat "$OUT")"

APT_FAILS=1 deps
[ $code -eq 1 ] || fail "a failed install: expected exit 1, got $code"
grep -q "E: Unable to fetch some archives" "$OUT" || fail "a failed install hides apt's lines: $(cat "$OUT")"

# Not Debian: no apt to ask, and a line saying so with the packages to look for.
mkdir "$work/no-apt"
cp -P "$bin"/* "$work/no-apt/" && rm "$work/no-apt/apt-get" "$work/no-apt/dpkg-query"
PATH=$work/no-apt bash "$deps" </dev/null >"$OUT" 2>&1
code=$?
[ $code -eq 1 ] && grep -q "does not have" "$OUT" && grep -qw libsdl2-dev "$OUT" ||
  fail "no apt: exit $code: $(cat "$OUT")"

deps --frobnicate
[ $code -eq 64 ] && grep -q "no option '--frobnicate'" "$OUT" && grep -q "usage:" "$OUT" ||
  fail "an unknown option: exit $code: $(cat "$OUT")"
[ ! -s "$APT_LOG" ] || fail "an unknown option asked apt"
finish
