// Backtraces resolve through the same cache as resolve_ip, but already hold
// the backtrace lock.
#include "hosted/backtrace/symbolize/resolve.hpp"

#include "hosted/backtrace/symbolize/cache.hpp"

namespace orva::backtrace::symbolize {

void resolve(ResolveWhat what, SymbolCallback cb) {
  struct State {
    usize addr;
    SymbolCallback cb;
  } st{what.lookup_address(), cb};
  resolve_address(
      st.addr,
      [](void* d, const ResolvedFrame& f) {
        State& s = *static_cast<State*>(d);
        if (f.from_symbol_table)
          s.cb(Symbol::symtab(*f.name));
        else
          s.cb(Symbol::frame(s.addr, f.name, f.file, f.line, f.column));
      },
      &st);
}

}  // namespace orva::backtrace::symbolize
