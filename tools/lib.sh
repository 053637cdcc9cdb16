# What the developer scripts share. Sourced by tools/*.sh, which have `set -euo pipefail`.

# build PRESET WHAT [TARGET...]: brings PRESET's build folder up to date (TARGETs, or the
# preset's own), saying one thing at a time: nothing at all when there is nothing to do;
# otherwise one line naming WHAT is built, then Ninja's progress, a line that rewrites itself
# on a terminal (plain lines otherwise). Configuring prints nothing unless it warns or fails.
build() {
  local preset=$1 what=$2 dir log announced=
  shift 2
  if [ "$preset" = default ]; then dir=build; else dir=build-$preset; fi
  local tool
  for tool in cmake ninja; do
    command -v $tool >/dev/null ||
      { echo "qel: the build needs $tool, which tools/deps.sh installs" >&2; return 1; }
  done
  local targets=()
  if [ $# -gt 0 ]; then
    targets=(--target "$@")
  fi
  # A folder configured for make before the presets chose Ninja: CMake refuses to change the
  # generator of a folder, so its cache goes (nothing but build output is in it).
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "qel: $dir/ was made for make; configuring it again for Ninja"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    echo "qel: building $what"
    announced=1
    log=$(mktemp)
    # Preset and status lines go to the log; warnings and errors (standard error) show.
    if ! cmake --preset "$preset" --log-level=WARNING >"$log"; then
      cat "$log" >&2
      rm -f "$log"
      echo "qel: configuring $dir/ failed" >&2
      return 1
    fi
    rm -f "$log"
  elif up_to_date "$dir" "$@"; then
    return 0
  fi
  [ -n "$announced" ] || echo "qel: building $what"
  cmake --build --preset "$preset" "${targets[@]}"
}

# up_to_date DIR [TARGET...]: whether Ninja has nothing to do for TARGETs in DIR. The globs are
# checked for real (the manifest's own step, quietly), since a dry run takes that always-run
# step for a change of the manifest and stops there; then a dry run past the manifest, through
# a file that only includes it, looks at the targets.
up_to_date() {
  local dir=$1
  shift
  ninja -C "$dir" build.ninja >/dev/null 2>&1 || return 1
  echo "include build.ninja" >"$dir/CMakeFiles/up_to_date.ninja"
  [[ $(ninja -C "$dir" -f CMakeFiles/up_to_date.ninja -n "$@" 2>&1) == *$'\nninja: no work to do.' ]]
}
