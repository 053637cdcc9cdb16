#!/usr/bin/env bash
# The layers hold: every include of the tree passes the build's check, and each arrow the
# design forbids, planted in a copy of the tree, fails it, naming the file and the include.
. "$(dirname "$0")/support/lib.sh"
build=$(cd "${1:?usage: $0 BIN_DIR}/.." && pwd) || exit 1
root=$(cd "$(dirname "$0")/.." && pwd)
table=$build/layers.txt
[ -s "$table" ] || die "no $table"
check() { cmake -DTABLE="$table" -DROOT="$1" -P "$root/cmake/check_layers.cmake" 2>&1; }

out=$(check "$root") || fail "the tree as it stands: $out"

# file, the include planted in it, why it is forbidden
cases=(
  "flat/flat.cpp|machine/machine.h|a program sees the seam, not the machine"
  "common/loader.cpp|settings/settings.h|the programs' units see nothing host-side"
  "machine/machine.cpp|sinks/frame_sink.h|the machine knows no sinks"
  "machine/machine.h|displays/display.h|the machine knows no displays"
  "displays/terminal/terminal.cpp|sinks/capture/capture.h|a display knows no sinks"
  "sinks/shots/shots.cpp|displays/display.h|a sink knows no displays"
  "settings/settings.h|frontend/frontend.h|the settings know no frontend"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file include why <<<"$c"
  copy=$work/tree-${file//\//-}
  mkdir -p "$copy"
  (cd "$root" && cut -d" " -f2 "$table" | sort -u | xargs cp --parents -t "$copy")
  printf '#include "%s"\n' "$include" >>"$copy/$file"
  if out=$(check "$copy"); then
    fail "$file including $include passed the check ($why)"
  elif ! grep -qF "$file includes $include" <<<"$out"; then
    fail "$file including $include: the check did not name it: $out"
  fi
done
finish "the layers hold; ${#cases[@]} forbidden arrows refused"
