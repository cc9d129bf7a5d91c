#!/usr/bin/env bash
# The layer check on a small tree with one fault of each kind: it must name
# every one, with the headers a transitive include came through, and accept
# the tree once the faults are gone.
# Usage: checker_fixture.sh CHECKER CXX
set -euo pipefail
checker=$1
cxx=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/include/orva/sys "$root"/src/{freestanding,allocation,hosted}
cd "$root"
printf '// Layer: freestanding\n#pragma once\n#include <orva/mid.hpp>\n' >include/orva/low.hpp
printf '// Layer: allocation\n#pragma once\n#include <orva/high.hpp>\n' >include/orva/mid.hpp
printf '#pragma once\n' >include/orva/high.hpp
printf '// Layer: freestanding\n#pragma once\n' >include/orva/sys/os.hpp
printf '// Layer: freestandng\n#pragma once\n' >include/orva/typo.hpp
printf '#pragma once\n' >src/hosted/inner.hpp
printf '#include <orva/low.hpp>\n' >src/freestanding/a.cpp
printf '#include <orva/mid.hpp>\n' >src/allocation/b.cpp
printf '#include <orva/high.hpp>\n#include <orva/low.hpp>\n' >src/hosted/c.cpp
printf '#include "hosted/inner.hpp"\n' >src/freestanding/d.cpp

expected='layers: include/orva/low.hpp (freestanding) includes include/orva/high.hpp (hosted) through include/orva/mid.hpp
layers: include/orva/low.hpp (freestanding) includes include/orva/mid.hpp (allocation)
layers: include/orva/mid.hpp (allocation) includes include/orva/high.hpp (hosted)
layers: include/orva/sys/os.hpp: headers under include/orva/sys/ are hosted
layers: include/orva/typo.hpp: the layer line must be one of "// Layer: freestanding", "// Layer: allocation", "// Layer: hosted"
layers: src/allocation/b.cpp (allocation) includes include/orva/high.hpp (hosted) through include/orva/mid.hpp
layers: src/freestanding/a.cpp (freestanding) includes include/orva/high.hpp (hosted) through include/orva/low.hpp, include/orva/mid.hpp
layers: src/freestanding/a.cpp (freestanding) includes include/orva/mid.hpp (allocation) through include/orva/low.hpp
layers: src/freestanding/d.cpp (freestanding) includes src/hosted/inner.hpp (hosted)'

status=0
got=$("$checker" "$root" "$cxx" 2>&1 >/dev/null) || status=$?
got=$(printf '%s\n' "$got" | sort)
if [ "$status" -eq 0 ] || [ "$got" != "$expected" ]; then
  echo "the faulty tree gave status $status and:" >&2
  printf '%s\n' "$got" >&2
  echo "expected a failure with:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi

printf '// Layer: freestanding\n#pragma once\n' >include/orva/low.hpp
printf '// Layer: allocation\n#pragma once\n' >include/orva/mid.hpp
printf '#pragma once\n' >include/orva/sys/os.hpp
printf '// Layer: hosted\n#pragma once\n' >include/orva/typo.hpp
printf '#include <orva/low.hpp>\n' >src/freestanding/d.cpp
"$checker" "$root" "$cxx" >/dev/null || { echo "the repaired tree was refused" >&2; exit 1; }
