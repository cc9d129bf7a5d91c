#!/usr/bin/env bash
# Fails when a source or header of a lower layer reaches a header of a higher
# one: freestanding code may include only freestanding headers, allocation
# code freestanding and allocation headers. What a file reaches is what the
# compiler itself opens while preprocessing it (-H), so a transitive include
# counts as much as a direct one.
#
# A public header states its layer in a line "// Layer: freestanding" or
# "// Layer: allocation"; a header without one is hosted. Headers under
# include/orva/sys/ are the Linux layer and always hosted. Internal headers
# and sources take the layer of their directory under src/.
#
# Usage: check_layers.sh ROOT CXX
set -euo pipefail
root=$1
cxx=$2
cd "$root"
jobs=$(nproc)

rank() {
  case $1 in
    freestanding) echo 0 ;;
    allocation) echo 1 ;;
    *) echo 2 ;;
  esac
}

# The declared layer of every public header; malformed markers fail at once.
bad=0
declare -A layer
while IFS= read -r h; do
  marks=$(grep -E '^// Layer:' "$h" || true)
  l=hosted
  if [ -n "$marks" ]; then
    if [ "$(printf '%s\n' "$marks" | wc -l)" -ne 1 ] ||
      ! printf '%s\n' "$marks" | grep -qE '^// Layer: (freestanding|allocation|hosted)$'; then
      echo "layers: $h: the layer line must be one of \"// Layer: freestanding\", \"// Layer: allocation\", \"// Layer: hosted\"" >&2
      bad=1
      continue
    fi
    l=${marks#// Layer: }
  fi
  case $h in
    include/orva/sys/*)
      if [ "$l" != hosted ]; then
        echo "layers: $h: headers under include/orva/sys/ are hosted" >&2
        bad=1
      fi
      ;;
  esac
  layer[$h]=$l
done < <(find include/orva -name '*.hpp' | sort)

# What each file of the two lower layers opens, as the compiler reports it:
# one line per header, dots giving the depth.
todo=()
for h in "${!layer[@]}"; do
  [ "${layer[$h]}" = hosted ] || todo+=("$h")
done
while IFS= read -r f; do todo+=("$f"); done < <(find src/freestanding src/allocation \
  \( -name '*.cpp' -o -name '*.hpp' \) 2>/dev/null | sort)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-std=c++20 -march=x86-64-v3 -Iinclude -Isrc -D_GNU_SOURCE=1 -DORVA_BUILDING_LIBRARY=1
  -D_FILE_OFFSET_BITS=64)
export cxx out
export flags_s="${flags[*]}"
printf '%s\0' "${todo[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  f=$1
  key=$(printf "%s" "$f" | tr / _)
  # A header is preprocessed as the sole content of a translation unit.
  if ! $cxx $flags_s -x c++ -E -H -o /dev/null "$f" 2>"$out/$key.h"; then
    echo "layers: $f does not preprocess:" >&2
    grep -v "^\.* " "$out/$key.h" | head -n 5 >&2
    exit 255
  fi
  printf "%s\n" "$f" >"$out/$key.name"' _ || bad=1

for h in "${!layer[@]}"; do printf '%s %s\n' "$h" "${layer[$h]}"; done >"$out/map"
# The include chain of each line is kept by depth, so a violation names the
# headers it came through.
awk -v map="$out/map" '
  BEGIN {
    while ((getline l < map) > 0) { split(l, a, " "); decl[a[1]] = a[2] }
    rank["freestanding"] = 0; rank["allocation"] = 1; rank["hosted"] = 2
  }
  function of(p,   q) {
    if (p ~ /src\/freestanding\//) return "freestanding"
    if (p ~ /src\/allocation\//) return "allocation"
    if (p ~ /src\/hosted\//) return "hosted"
    if (p ~ /include\/orva\//) {
      q = p; sub(/.*include\/orva\//, "include/orva/", q)
      return (q in decl) ? decl[q] : "hosted"
    }
    return ""
  }
  FNR == 1 { n = FILENAME; sub(/\.h$/, ".name", n); getline f < n; close(n); fl = of(f) }
  /^\.+ / {
    d = index($0, " ") - 1; dep = substr($0, d + 2); chain[d] = dep
    dl = of(dep)
    if (dl != "" && rank[dl] > rank[fl]) {
      via = ""
      for (k = 1; k < d; k++) via = via (k > 1 ? ", " : " through ") chain[k]
      printf "layers: %s (%s) includes %s (%s)%s\n", f, fl, dep, dl, via > "/dev/stderr"
      bad = 1
    }
  }
  END { exit bad }
' "$out"/*.h || bad=1

[ "$bad" -eq 0 ] && echo "layers: ${#todo[@]} files of the freestanding and allocation layers checked"
exit "$bad"
