// Symbol resolution: which function, file, line and column an address of
// this process belongs to, read from the program's own debug information
// (or its symbol table when it has none). Backtraces use the same resolver;
// `orva-symbolize -e PROGRAM ADDRESS` asks it about any object file.
#include <orva/backtrace/demangle.hpp>
#include <orva/backtrace/symbolize.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

namespace {

[[gnu::noinline]] orva::usize tour_where_am_i() {
  // The address this call returns to, as a backtrace would record it.
  return reinterpret_cast<orva::usize>(__builtin_return_address(0));
}

}  // namespace

void tour_symbolize() {
  namespace sym = orva::backtrace::symbolize;
  namespace dm = orva::backtrace::demangle;
  const orva::usize ip = tour_where_am_i();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("symbol resolution:\n"));
  const orva::usize n = sym::resolve_ip(ip, [](const sym::ResolvedFrame& f) {
    const orva::Bytes name = f.name ? *f.name : orva::Bytes("<unknown>", 9);
    dm::Demangle d = dm::demangle(orva::Str::from_utf8_unchecked(name));
    if (f.file && f.line) {
      orva::io::stdio::_print(ORVA_FORMAT_ARGS("  {:#}\n    at {}:{}:{}\n", d,
                                               orva::Str::from_utf8_unchecked(*f.file), *f.line,
                                               f.column ? *f.column : 0u));
    } else {
      orva::io::stdio::_print(ORVA_FORMAT_ARGS("  {:#} (from the symbol table)\n", d));
    }
  });
  if (n == 0) orva::io::stdio::_print(ORVA_FORMAT_ARGS("  nothing known\n"));
}
