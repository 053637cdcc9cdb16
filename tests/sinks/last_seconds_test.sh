#!/usr/bin/env bash
# The last seconds saved, headless, as save@N saves them: after 20 s of zoom (1400 keyboard
# tests at 70 a second) the save writes a file that decodes to exactly captures 701-1400, each
# for its time, in every format qel makes itself (and MKV where ffmpeg is); a save before ten
# seconds have passed holds what there was; two saves in one second are two files. A save that
# cannot keep anything is refused before the run.
. "$(dirname "$0")/../support/lib.sh"
bin=$(cd "${1:?usage: $0 BIN_DIR}" && pwd) || exit 1
need_pil
check() { /usr/bin/python3 "$(dirname "$0")/last_check.py" "$@"; }
# saved ERR: each "PATH FRAMES" that ERR's lines say were saved.
saved() { sed -n 's/^qel: saved \(.*\) (\([0-9]*\) frames, .*/\1 \2/p' "$1"; }

run() {  # FORMAT [CAPTURE]: zoom for 20 s, saved at 100 and 1400
  local format=$1 capture=${2:-}
  mkdir -p "$work/$format"
  (cd "$bin" && env QEL_HOST=headless QEL_SEED=5 QEL_SIZE=320x200 QEL_KEYS=save@100,save@1400 \
    QEL_LENGTH=1400 QEL_KEY_FORMAT=$format QEL_SHOTS="$work/$format" ${capture:+QEL_CAPTURE=$capture} \
    ./zoom >"$work/$format.out" 2>"$work/$format.err") ||
    fail "$format: zoom ended with $?: $(cat "$work/$format.err")"
}

formats=(gif webp png)
command -v ffmpeg >/dev/null && formats+=(mkv)
mkdir -p "$work/cap"
run gif "$work/cap"
[ -f "$work/cap/001400.png" ] || die "no 1400 captures: $(cat "$work/gif.err")"
for format in "${formats[@]}"; do
  [ "$format" = gif ] || run "$format"
  mapfile -t files < <(saved "$work/$format.err")
  [ "${#files[@]}" = 2 ] || { fail "$format: ${#files[@]} saves said: $(cat "$work/$format.err")"; continue; }
  read -r first frames <<<"${files[0]}"
  [ "$frames" = 100 ] || fail "$format: the save at 100 holds $frames frames"
  check "$first" "$work/cap" 100 100 || fail "$format: the save at 100"
  read -r second frames <<<"${files[1]}"
  [ "$frames" = 700 ] || fail "$format: the save at 1400 holds $frames frames"
  check "$second" "$work/cap" 700 1400 || fail "$format: the save at 1400"
  [ "$first" != "$second" ] || fail "$format: both saves are $first"
  [[ $(basename "$second") =~ ^zoom-[0-9]{8}-[0-9]{6}(-2)?\.$format$ ]] || fail "$format: named $second"
done

# Nothing kept, so nothing to save: refused before the run, naming both settings.
(cd "$bin" && QEL_HOST=headless QEL_LAST=0 QEL_KEYS=save@10,esc@20 ./zoom >/dev/null 2>"$work/none.err")
code=$?
[ $code = 64 ] || fail "QEL_LAST=0 with save@10: exit $code"
grep -q '^qel: QEL_LAST: 0 keeps nothing for QEL_KEYS=save@10 to save' "$work/none.err" ||
  fail "QEL_LAST=0 with save@10 said: $(cat "$work/none.err")"
finish "the last seconds: ${formats[*]} each exact"
