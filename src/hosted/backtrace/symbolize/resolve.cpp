// Resolution over the loaded objects (ELF symbol tables and DWARF) lives
// beside this file once it exists; until then no address has a symbol, and
// backtraces print every frame as "<unknown>".
#include "hosted/backtrace/symbolize/resolve.hpp"

namespace orva::backtrace::symbolize {

void resolve(ResolveWhat what, SymbolCallback cb) {
  (void)what;
  (void)cb;
}

}  // namespace orva::backtrace::symbolize
