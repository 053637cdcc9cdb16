#!/usr/bin/env bash
# tools/compare_builds.sh OLD_BIN NEW_BIN [OUT]: runs the same scripted, headless runs on two
# builds (their bin folders) and compares everything they give: each program's captures, GIF,
# WebP, MKV and MP4 (decoded), text file, standard output and error and exit code, and qel's
# help, runs, bad options and bad variables. Paths that name the builds or the run's own
# folder are written as BIN and CASE. Prints each case that differs and the files that do,
# and exits 1 when any differs. For a change meant to keep every output as it was.
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
out=${3:-$(mktemp -d /tmp/qel-compare-XXXXXX)}
mkdir -p "$out"
ffmpeg=$(command -v ffmpeg || true)

cases=()  # name, then what runs: "env VAR=... program" or "qel ...", from the case's folder

add() { cases+=("$1"$'\t'"$2"); }

for effect in flat zoom goldbob shadebob; do
  case $effect in flat | zoom) end=esc ;; *) end=key ;; esac
  run="env QEL_HOST=headless QEL_SEED=7 QEL_KEYS=$end@150"
  add "$effect-gif" "$run QEL_CAPTURE=cap QEL_TEXT=text.txt QEL_RECORD=rec.gif $effect"
  add "$effect-webp" "$run QEL_RECORD=rec.webp $effect"
  add "$effect-gif-exact" "$run QEL_SIZE=320x200 QEL_RECORD=rec.gif $effect"
  add "$effect-webp-odd" "$run QEL_SIZE=1000x701 QEL_RECORD=rec.webp $effect"
  if [[ -n $ffmpeg ]]; then
    add "$effect-mkv" "$run QEL_RECORD=rec.mkv $effect"
    add "$effect-mp4" "$run QEL_RECORD=rec.mp4 $effect"
  fi
  add "$effect-length" "env QEL_HOST=headless QEL_SEED=1 QEL_LENGTH=1.5s QEL_FPS=0 QEL_CAPTURE=cap $effect"
  add "$effect-heap" "env QEL_HOST=headless QEL_HEAP=1000 QEL_KEYS=$end@5 $effect"
  add "$effect-no-data" "env QEL_HOST=headless QEL_KEYS=$end@5 $effect"
  add "$effect-break" "env QEL_HOST=headless QEL_KEYS=break@40,$end@60 QEL_TEXT=t.txt $effect"
done
# Bad variables, each on its own.
bad=(QEL_HOST=sdl QEL_FPS=fast QEL_FPS=1001 QEL_SEED=0x10 QEL_KEYS=esc QEL_KEYS= QEL_KEYS=tab@3
     QEL_KEYS=esc@1, QEL_CAPTURE= QEL_TEXT= QEL_HEAP=64k QEL_RECORD=x.avi QEL_RECORD=
     QEL_SHOTS= QEL_LENGTH=0 QEL_LENGTH=0s QEL_LENGTH=2.s QEL_SIZE=1x1 QEL_SIZE=640 QEL_QUALITY=101
     QEL_TERMINAL_IMAGE=x $'QEL_FPS=7\x01')
for i in "${!bad[@]}"; do add "bad-variable-$i" "env QEL_HOST=headless QEL_KEYS=esc@3 ${bad[$i]@Q} flat"; done
add "bad-pause" "env QEL_HOST=headless QEL_KEYS=pause@3 flat"
add "never-ends" "env QEL_HOST=headless QEL_RECORD=x.gif flat"
add "never-ends-capture" "env QEL_HOST=headless QEL_CAPTURE=c zoom"
add "capture-is-file" "sh -c 'touch f; QEL_HOST=headless QEL_KEYS=esc@3 QEL_CAPTURE=f exec \"\$0\"' flat"
add "text-is-folder" "sh -c 'mkdir d; QEL_HOST=headless QEL_KEYS=esc@3 QEL_TEXT=d exec \"\$0\"' flat"
add "record-in-nowhere" "env QEL_HOST=headless QEL_KEYS=esc@3 QEL_RECORD=no/where.gif flat"
add "terminal-without-one" "env QEL_HOST=terminal QEL_KEYS=esc@3 flat"
add "window-without-display" "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 QEL_HOST=window QEL_KEYS=esc@3 flat"
add "no-display-at-all" "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 QEL_KEYS=esc@3 flat"
# qel: its help, its runs, its refusals.
for help in "--help" "help run" "help import" "help data" "help help" "help flat" "run --help" \
  "flat --help" "import --help" "--version" "--help-for-man" "--man-sections"; do
  add "qel-${help// /-}" "qel $help"
done
add "qel-all" "qel run all --host headless --seed 3 --frames 120 --capture c --text t.txt --record r.gif"
add "qel-seconds" "qel flat --host headless --seconds 1 --record r.webp --size 320x200"
add "qel-quiet" "qel run zoom goldbob zoom --host headless --frames 50 -q --text t.txt"
add "qel-data" "qel data d"
add "qel-data-preview" "qel data d --preview"
add "qel-import" "sh -c 'qel data d --preview >/dev/null && qel import d/qel-flat.TEX.png my.TEX --for zoom --preview p.png && qel run zoom --texture my.TEX --host headless --frames 30 --capture c'"
add "qel-env" "env QEL_HOST=headless QEL_KEYS=esc@9 QEL_TEXT=t.txt qel flat"
add "qel-env-bad" "env QEL_FPS=fast qel flat"
add "qel-option-wins" "env QEL_FPS=fast qel flat --host headless --fps 0 --frames 5"
for args in "flat --fps fast" "flat --fsp 3" "nope" "--nope" "flat --seconds abc" \
  "flat --frames 5 --seconds 2" "flat --host headless --record x.gif" "flat --record x.avi" \
  "flat --host sdl" "flat --keys esc" "flat --keys" "flat --quality 101" "flat --size 1x1" \
  "flat --heap 64k" "flat --capture ''" "flat --text ''" "run" "import" "import a b" \
  "import a b --for shadebob" "import a b --for flat --background red" "help nope" \
  "flat --texture nothere" "flat --data nothere" "all --texture x" "flat zoom extra" \
  "flat --host headless --terminal-image x" "data a b"; do
  add "qel-bad-${args//[ \']/_}" "qel $args"
done

# One case: runs it in OUT/SIDE/NAME with the build's programs, then writes what it gave there
# (decoded videos beside them), with the paths made the same for both builds.
run_case() {
  local bin=$1 dir=$2 command=$3
  rm -rf "$dir" && mkdir -p "$dir/run"
  (
    cd "$dir/run" || exit
    # The data files for the programs run directly, but for the cases that go without.
    [[ $command == *no-data* || $command == *qel* ]] || cp "$bin"/*.raw "$bin"/*.TEX . 2>/dev/null
    export PATH="$bin:$PATH"
    eval "timeout 120 $command" </dev/null >../stdout 2>../stderr
    echo $? >../rc
  )
  rm -f "$dir"/run/*.raw "$dir"/run/*.TEX
  for f in stdout stderr; do
    sed -i -e "s#$bin#BIN#g" -e "s#$dir/run#CASE#g" -e 's#/tmp/qel-texture-[A-Za-z0-9]*#TEMP#g' "$dir/$f"
  done
  if [[ -n $ffmpeg ]]; then
    for video in "$dir"/run/*.mkv "$dir"/run/*.mp4; do
      [[ -f $video ]] || continue
      "$ffmpeg" -v error -i "$video" -f framemd5 "$video.framemd5" && rm "$video"
    done
  fi
}

different=0
for entry in "${cases[@]}"; do
  name=${entry%%$'\t'*}
  command=${entry#*$'\t'}
  run_case "$old" "$out/old/$name" "$command"
  run_case "$new" "$out/new/$name" "$command"
  if ! diff -rq "$out/old/$name" "$out/new/$name" >/dev/null; then
    different=1
    echo "differs: $name ($command)"
    diff -rq "$out/old/$name" "$out/new/$name" | sed 's/^/  /' | head -20
  fi
done
echo "${#cases[@]} cases compared; the runs are in $out"
exit $different
