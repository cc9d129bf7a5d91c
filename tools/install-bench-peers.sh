#!/usr/bin/env bash
# The benchmarks' peers come from Debian packages; install them when missing.
set -euo pipefail
need=()
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/fmt/format.h ] || need+=(libfmt-dev)
[ -d /usr/include/absl ] || need+=(libabsl-dev)
[ -f /usr/include/unicode/ustring.h ] || need+=(libicu-dev)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing benchmark peers: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
