#!/usr/bin/env bash
# The fuzz build needs clang 16 with its sanitizer and libFuzzer runtimes,
# from Debian's packages; install them when missing.
set -euo pipefail
need=()
command -v clang++-16 >/dev/null || need+=(clang-16)
ls /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-16-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing fuzz toolchain: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
