// What the freestanding entry points hand to the panic handler.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>

namespace orva::panic::panic_info {

struct PanicInfo {
  const fmt::Arguments* message;
  const location::Location* location;
  bool may_unwind;
  // True only for panicking::panic_nounwind_nobacktrace.
  bool suppress_backtrace;
};
static_assert(sizeof(PanicInfo) == 24 && offsetof(PanicInfo, may_unwind) == 16);

}  // namespace orva::panic::panic_info

namespace orva::panic {
using panic_info::PanicInfo;
}

namespace orva::fmt {
// "panicked at " + location + ":\n" + the message rendered.
template <>
struct Display<panic::PanicInfo> {
  ORVA_EXPORT static Result fmt(const panic::PanicInfo& info, Formatter& f);
};
}  // namespace orva::fmt

namespace __zelkc {
// The panic handler of the hosted layer; never returns.
ORVA_EXPORT ORVA_NORETURN void zelk_begin_unwind(const orva::panic::PanicInfo& info);
}  // namespace __zelkc
