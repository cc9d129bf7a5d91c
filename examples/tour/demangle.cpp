// Demangled symbol names as backtraces show them: the plain form keeps the
// hash and package disambiguators, the alternate form drops them.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

void tour_demangle() {
  namespace dm = orva::backtrace::demangle;
  const char* names[] = {
      "_ZN3std2io5stdio6_print17h5f3a0c1d2e4b6a78E",
      "_ZN4core3ptr85drop_in_place$LT$std..rt..lang_start$LT$$LP$$RP$$GT$..$u7b$$u7b$closure$u7d$$"
      "u7d$$GT$17h0123456789abcdefE.llvm.4B2A",
      "_JNCNvCs4fqI2P2rA04_4tour4main0",
      "_JINvNtCs1234_5alloc3vec3newTmRL_eEEB4_",
      "_ZN1a1bE+0x10",
  };
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("demangled names:\n"));
  for (const char* n : names) {
    dm::Demangle d = dm::demangle(orva::Str::from_cstr(n));
    orva::io::stdio::_print(ORVA_FORMAT_ARGS("  {}\n    {:#}\n", d, d));
  }
}
