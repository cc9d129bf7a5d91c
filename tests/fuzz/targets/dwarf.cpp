// The DWARF reader over arbitrary section contents (the container layout is
// described in src/hosted/backtrace/symbolize/dwarf/fuzz.cpp): it never
// crashes or hangs, names it reports lie inside the input, and asking for an
// address twice answers the same.
#include "fuzz/fuzz.hpp"
#include "hosted/backtrace/symbolize/dwarf/context.hpp"

ORVA_FUZZ_TARGET(dwarf) {
  bool good = orva::backtrace::symbolize::dwarf::fuzz_sections(data, size);
  ORVA_FUZZ_CHECK(good, "");
  return 0;
}
