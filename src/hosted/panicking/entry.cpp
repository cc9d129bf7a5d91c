// The hosted panic handler that every freestanding entry point ends in.
#include <orva/panic/panic_info.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/backtrace.hpp>

#include "hosted/panicking/payload.hpp"

namespace {

void begin_unwind_inner(void* p) {
  using namespace orva::panicking;
  const auto& info = *static_cast<const orva::panic::PanicInfo*>(p);
  if (info.message->is_str()) {
    StaticStrPayload payload{info.message->as_str()};
    panic_with_hook(payload.as_payload(), *info.location, info.may_unwind, info.suppress_backtrace);
  }
  // Rendered only when the hook information is built, and only once.
  FormatStringPayload payload{info.message, orva::None};
  panic_with_hook(payload.as_payload(), *info.location, info.may_unwind, info.suppress_backtrace);
}

}  // namespace

void __zelkc::zelk_begin_unwind(const orva::panic::PanicInfo& info) {
  // Short backtraces start below this frame.
  orva::sys::backtrace::__zelk_end_short_backtrace(&begin_unwind_inner,
                                                   const_cast<orva::panic::PanicInfo*>(&info));
  __builtin_unreachable();
}

extern "C" void __orva_nounwind_violation() {
  orva::panicking::panic_cannot_unwind(ORVA_LOCATION());
}
