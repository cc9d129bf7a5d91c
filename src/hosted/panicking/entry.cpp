// The hosted panic handler that every freestanding entry point ends in.
//
// The counting and the hook run inside the short-backtrace end marker; the
// unwinding starts from this frame once they have returned. Every frame
// between the panicking code and the unwinder is walked twice (search and
// cleanup), so the ones that have already done their work are gone by then.
#include <new>

#include <orva/panic/exception.hpp>
#include <orva/panic/panic_info.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/backtrace.hpp>

#include "hosted/panicking/hook.hpp"
#include "hosted/panicking/payload.hpp"

namespace {

using orva::panic::PanicInfo;
using orva::panic::PanicPayload;

struct HookStep {
  PanicPayload payload;
  const PanicInfo* info;
};

void count_and_run_hook(const HookStep& step) {
  orva::panicking::count_and_run_hook(step.payload, *step.info->location, step.info->may_unwind,
                                      step.info->suppress_backtrace);
}

void hook_step(void* p) { count_and_run_hook(*static_cast<const HookStep*>(p)); }

// Releases the message a formatted payload rendered for the hook if the hook
// unwinds (a foreign exception, a resumed payload). The cleanup lives in this
// frame, which has returned before the raise.
void hook_step_formatted(void* p) {
  struct DropIfHookUnwinds {
    orva::panicking::FormatStringPayload* payload;
    ~DropIfHookUnwinds() {
      if (payload != nullptr) payload->~FormatStringPayload();
    }
  };
  const HookStep& step = *static_cast<const HookStep*>(p);
  DropIfHookUnwinds guard{static_cast<orva::panicking::FormatStringPayload*>(step.payload.data)};
  count_and_run_hook(step);
  guard.payload = nullptr;
}

ORVA_NORETURN ORVA_INLINE void start_unwinding(PanicPayload payload) {
  orva::panicking::failed_to_initiate_panic(__zelkc::__zelk_start_panic(payload));
}

}  // namespace

void __zelkc::zelk_begin_unwind(const PanicInfo& info) {
  using namespace orva::panicking;
  using orva::sys::backtrace::__zelk_end_short_backtrace;
  if (info.message->is_str()) {
    StaticStrPayload payload{info.message->as_str()};
    HookStep step{payload.as_payload(), &info};
    __zelk_end_short_backtrace(&hook_step, &step);
    start_unwinding(step.payload);
  }
  // Rendered only when the hook information is built, and only once. Once
  // the hook is done the payload needs no destruction: raising moves the
  // message into the exception and a failure to raise aborts. So this frame
  // has no cleanup region and the unwinder passes it without stopping.
  alignas(FormatStringPayload) unsigned char storage[sizeof(FormatStringPayload)];
  auto* payload = new (storage) FormatStringPayload{info.message, orva::None};
  HookStep step{payload->as_payload(), &info};
  __zelk_end_short_backtrace(&hook_step_formatted, &step);
  start_unwinding(step.payload);
}

extern "C" void __orva_nounwind_violation() {
  orva::panicking::panic_cannot_unwind(ORVA_LOCATION());
}
