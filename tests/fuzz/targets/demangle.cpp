// Both demangling schemes, plain and alternate, on arbitrary symbols: the
// output stays within its size budget, rendering is repeatable, recognition
// agrees between the two entry points, and an unrecognised symbol prints as
// its source text.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt.hpp>
#include <orva/str/validations.hpp>

#include "fuzz/fuzz.hpp"

namespace {

struct Sink {
  std::string out;
  orva::fmt::Result write_str(orva::Str s) {
    out.append(s.ptr, s.len);
    return orva::fmt::RESULT_OK;
  }
};

std::string render(const orva::backtrace::demangle::Demangle& d, bool alternate) {
  Sink s;
  orva::fmt::FormattingOptions o = orva::fmt::FormattingOptions::new_();
  o.set_flag(orva::fmt::FormattingOptions::ALTERNATE, alternate);
  orva::fmt::Formatter f(orva::fmt::Write::of(s), o);
  (void)orva::fmt::Display<orva::backtrace::demangle::Demangle>::fmt(d, f);
  return s.out;
}

}  // namespace

ORVA_FUZZ_TARGET(demangle) {
  using namespace orva_fuzz;
  namespace dm = orva::backtrace::demangle;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  // Symbols come from symbol tables as bytes; only UTF-8 names are offered
  // to the demangler as text.
  if (orva::str::validations::run_utf8_validation(as_bytes(s)).is_err()) return 0;
  dm::Demangle d = dm::demangle(as_str(s));
  auto t = dm::try_demangle(as_str(s));
  ORVA_FUZZ_CHECK(t.is_ok() == !d.style.is_none(), escaped(s));
  const size_t budget = dm::DEMANGLED_OUTPUT_LIMIT + 64 + s.size();
  for (bool alternate : {false, true}) {
    const std::string a = render(d, alternate);
    ORVA_FUZZ_CHECK(a.size() <= budget, escaped(s));
    // Repeatability on the small outputs; rendering a name that fills the
    // whole budget twice would only slow the search down.
    if (a.size() < 65536) ORVA_FUZZ_CHECK(render(d, alternate) == a, escaped(s));
    if (d.style.is_none())
      ORVA_FUZZ_CHECK(a == view(d.source_text), escaped(s) + " -> " + escaped(a));
  }
  return 0;
}
