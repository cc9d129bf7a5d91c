#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build-fuzz/), runs each
# for FUZZ_SECONDS (default 60) from a copy of its committed corpus, and
# prints executions, coverage and findings per target.
#
#   tools/fuzz/run.sh [TARGET...]        all targets when none are named
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 tools/fuzz/run.sh demangle
#   FUZZ_WORKERS=4 tools/fuzz/run.sh btree   one run of a slow target spread
#                                        over four processes (libFuzzer's
#                                        fork mode; executions are summed)
#   tools/fuzz/run.sh --merge TARGET...  minimise the grown corpus (a smallest
#                                        covering set) back into
#                                        tests/fuzz/corpus/TARGET (seeds and
#                                        findings are kept as they are)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
workers=${FUZZ_WORKERS:-1}
cxx=${FUZZ_CXX:-clang++-16}
cc=${FUZZ_CC:-clang-16}
merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi

[ -n "${FUZZ_CXX:-}" ] || ./tools/install-fuzz-deps.sh
test -f "$build/build.ninja" || cmake -S . -B "$build" -G Ninja -DORVA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

if [ $merge = 1 ]; then
  for t in "${targets[@]}"; do
    committed=tests/fuzz/corpus/$t
    fresh=$(mktemp -d)
    "$build/fuzz/fuzz_$t" -set_cover_merge=1 "$fresh" "$committed" "$build/work/$t" >/dev/null 2>&1
    # Keep the hand-made seeds and every past finding under their names;
    # replace only the generated part.
    find "$committed" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'finding-*' -delete
    for f in "$fresh"/*; do
      [ -e "$f" ] || continue
      name=$(basename "$f")
      cmp -s "$f" "$committed/$name" 2>/dev/null || cp "$f" "$committed/$name"
    done
    rm -rf "$fresh"
    echo "$t: $(ls "$committed" | wc -l) files in the committed corpus"
  done
  exit 0
fi

run_one() {
  t=$1
  work=$build/work/$t
  findings=$build/findings/$t
  mkdir -p "$work" "$findings"
  cp -n tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  log=$build/logs/$t.log
  mkdir -p "$build/logs"
  fork=()
  [ "$workers" -le 1 ] || fork=(-fork="$workers" -ignore_crashes=1)
  "$build/fuzz/fuzz_$t" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || true
}
export -f run_one
export build seconds workers
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

printf '%-14s %14s %8s %8s %9s\n' target executions "exec/s" coverage findings
for t in "${targets[@]}"; do
  log=$build/logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$workers" -gt 1 ]; then
    # Fork mode's parent keeps the summed count in its status lines.
    execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
    rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' "$log" | tail -1)
  fi
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-14s %14s %8s %8s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$found"
done
