// Demangled symbol names as backtraces show them: the plain form keeps the
// hash and package disambiguators, the alternate form drops them.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

void tour_demangle() {
  namespace dm = orva::backtrace::demangle;
  const char* names[] = {
      "_ZN4orva2io5stdio6_print17h5f3a0c1d2e4b6a78E",
      "_ZN4orva2rt19lang_start_internal28_$u7b$$u7b$closure$u7d$$u7d$17h0123456789abcdefE"
      ".llvm.4B2A",
      "_ZN4tour3job28Queue$LT$tour..job..Task$GT$4push17hfedcba9876543210E",
      "_JNCNvCs4fqI2P2rA04_4tour4main0",
      "_JINvNtCs1234_4orva3vec3newTmRL_eEEB4_",
      "_ZN4tour4mainE+0x10",
  };
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("demangled names:\n"));
  for (const char* n : names) {
    dm::Demangle d = dm::demangle(orva::Str::from_cstr(n));
    orva::io::stdio::_print(ORVA_FORMAT_ARGS("  {}\n    {:#}\n", d, d));
  }
}
