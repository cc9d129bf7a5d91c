#!/usr/bin/env bash
# Rewrites abi/exports/*.txt from a built liborva.so: one demangled symbol per
# line, filed by module (the first namespace under orva, or zelkc for the
# C-named runtime shims), sorted bytewise.
set -euo pipefail
lib=${1:-build/liborva.so}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/abi/exports
mkdir -p "$out"
rm -f "$out"/*.txt
nm -D --defined-only --demangle "$lib" | awk '$2 != "A" { $1=""; $2=""; sub(/^  /, ""); print }' |
  sed 's/@@ORVA_0$//' | LC_ALL=C sort -u | while IFS= read -r sym; do
    case "$sym" in
      orva::*) mod=${sym#orva::}; mod=${mod%%::*}; case "$mod" in *[^A-Za-z0-9_]*) mod=orva ;; esac ;;
      *) mod=zelkc ;;
    esac
    printf '%s\n' "$sym" >> "$out/$mod.txt"
  done
echo "export record: $(cat "$out"/*.txt | wc -l) symbols in $(ls "$out" | wc -l) files"
