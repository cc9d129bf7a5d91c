// Entry points with a static message.
#include <orva/panicking.hpp>
#include <orva/sys/backtrace.hpp>

#include "hosted/panic/catch.hpp"
#include "hosted/panicking/payload.hpp"

namespace orva::panicking {

namespace {

struct StaticPanic {
  Str msg;
  const panic::Location* loc;
  bool may_unwind;
  bool suppress_backtrace;
};

void static_panic_inner(void* p) {
  auto* a = static_cast<StaticPanic*>(p);
  StaticStrPayload payload{a->msg};
  panic_with_hook(payload.as_payload(), *a->loc, a->may_unwind, a->suppress_backtrace);
}

void static_panic_marked(void* p) { sys::backtrace::__zelk_end_short_backtrace(&static_panic_inner, p); }

ORVA_NORETURN void static_panic(Str msg, const panic::Location& loc, bool may_unwind, bool suppress_backtrace) {
  StaticPanic a{msg, &loc, may_unwind, suppress_backtrace};
  if (may_unwind) {
    static_panic_marked(&a);
  } else {
    // Should the handler unwind anyway, that is the second non-unwinding
    // panic "panic in a function that cannot unwind".
    panic::call_nounwind(&static_panic_marked, &a);
  }
  __builtin_unreachable();
}

}  // namespace

void panic(Str msg, const panic::Location& loc) { static_panic(msg, loc, true, false); }
void panic_nounwind(Str msg, const panic::Location& loc) { static_panic(msg, loc, false, false); }
void panic_nounwind_nobacktrace(Str msg, const panic::Location& loc) { static_panic(msg, loc, false, true); }
void panic_cannot_unwind(const panic::Location& loc) {
  static_panic("panic in a function that cannot unwind", loc, false, false);
}
void panic_in_cleanup(const panic::Location& loc) {
  static_panic("panic in a destructor during cleanup", loc, false, true);
}

}  // namespace orva::panicking

extern "C" void __orva_nounwind_violation() { orva::panicking::panic_cannot_unwind(ORVA_LOCATION()); }
