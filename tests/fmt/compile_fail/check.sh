#!/usr/bin/env bash
# Bad format strings stop compilation, each for its own reason. Every case is
# one translation unit built as a program would build it; it must fail, and
# the compiler's diagnostic must name the reason. A good request built the
# same way must compile, so a broken harness cannot pass for a rejection.
# Usage: check.sh CXX INCLUDE_DIR
set -uo pipefail
cxx=$1
inc=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# format string | arguments | what the diagnostic must say ("" = must compile)
cases=(
  '"{}"|v|'
  '"{:>8.3} {0:?} {:#x}"|2.5, v|'
  '"{"||expected '"'"'}'"'"''
  '"}"||unmatched '"'"'}'"'"''
  '"{:q}"|v|unknown format type'
  '"{1}"|v|argument index out of range'
  '"{:99999}"|v|number above 65535'
  '"{}"|v, v|argument never used'
  '"{:.}"|v|expected a number'
)

pids=()
for i in "${!cases[@]}"; do
  IFS='|' read -r fmt args want <<<"${cases[$i]}"
  cat >"$dir/case$i.cpp" <<CPP
#include <orva/fmt/args.hpp>
#include <orva/fmt/float.hpp>
#include <orva/fmt/num.hpp>
int main() {
  int v = 7;
  (void)v;
  return orva::fmt::format_args<$fmt>($args).get().is_str() ? 0 : 1;
}
CPP
  ("$cxx" -std=c++20 -march=x86-64-v3 -I"$inc" -fsyntax-only "$dir/case$i.cpp" >"$dir/case$i.log" 2>&1
    echo $? >"$dir/case$i.rc") &
  pids+=($!)
done
wait "${pids[@]}"

bad=0
for i in "${!cases[@]}"; do
  IFS='|' read -r fmt args want <<<"${cases[$i]}"
  rc=$(cat "$dir/case$i.rc")
  if [ -z "$want" ]; then
    if [ "$rc" -ne 0 ]; then
      echo "format_args<$fmt>($args) should compile:" >&2
      head -n 20 "$dir/case$i.log" >&2
      bad=1
    fi
  elif [ "$rc" -eq 0 ]; then
    echo "format_args<$fmt>($args) compiled; it must fail with \"$want\"" >&2
    bad=1
  elif ! grep -qF -- "$want" "$dir/case$i.log"; then
    echo "format_args<$fmt>($args) failed without saying \"$want\":" >&2
    head -n 30 "$dir/case$i.log" >&2
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "compile-fail: ${#cases[@]} cases behave"
exit "$bad"
