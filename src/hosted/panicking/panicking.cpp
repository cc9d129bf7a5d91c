// The panic handler: counting, the hook, then unwinding or aborting.
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panic/exception.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>

#include "hosted/panicking/hook.hpp"
#include "hosted/panicking/payload.hpp"
#include "hosted/rt/fatal.hpp"
#include <orva/sys/backtrace.hpp>

namespace orva::panicking {

// Returning means that the panic was counted, its hook has finished and the caller must now raise
// it. The other outcomes end in abort.
void count_and_run_hook(panic::PanicPayload payload, const panic::Location& location,
                        bool may_unwind, bool suppress_backtrace) {
  switch (panic_count::increase(true)) {
    case panic_count::PanicEntryVerdict::AbortAlways: {
      // A forked child before exec, or a process that asked for it: no hook,
      // no allocation, straight from the request to descriptor 2.
      RawStderr err;
      fmt::Formatter f(fmt::Write::of(err));
      (void)f.write_fmt(fmt::format_args<"aborting due to panic at {}:\n">(location));
      (void)display_payload(payload, f);
      (void)f.write_str("\n");
      process::abort();
    }
    case panic_count::PanicEntryVerdict::AbortNested: {
      // Only StaticStrPayload answers as_str with text. For the other kinds the message line stays
      // blank, because rendering here could run formatting code in the middle of a failing hook.
      Option<Str> msg = payload.as_str();
      RawStderr err;
      (void)fmt::write(
          fmt::Write::of(err),
          fmt::format_args<
              "panicked at {}:\n{}\nthread panicked while processing panic. aborting.\n">(
              location, msg.is_some() ? *msg : Str()));
      process::abort();
    }
    case panic_count::PanicEntryVerdict::Proceed:
      break;
  }
  run_hook(payload, location, may_unwind, suppress_backtrace);
  // Cleared before the raise: destructors run during unwinding, and a panic in one of them would
  // otherwise be judged as a panic inside the hook.
  panic_count::finished_panic_hook();
  // Tested only after the hook, so that a panic that may not unwind is still reported.
  if (!may_unwind) {
    rt::raw_stderr_write("thread caused non-unwinding panic. aborting.\n");
    process::abort();
  }
}

// Does not return. The payload points into a caller's frame, which therefore stays alive until the
// raise has moved the message into the exception.
void panic_with_hook(panic::PanicPayload payload, const panic::Location& location, bool may_unwind,
                     bool suppress_backtrace) {
  count_and_run_hook(payload, location, may_unwind, suppress_backtrace);
  __zelkc::zelk_panic(payload);
}

// The code is what the unwinder returned instead of unwinding; 5, for example, is its end-of-stack
// result: no frame would catch the panic.
void failed_to_initiate_panic(u32 code) {
  rt::raw_stderr_write("fatal runtime error: failed to initiate panic, error ");
  rt::raw_stderr_write_u64(code);
  rt::raw_stderr_write(", aborting\n");
  process::abort();
}

namespace {

struct BeginPanicArgs {
  Str msg;
  const panic::Location* loc;
};

// Runs inside the end marker that begin_panic sets up, and holds the payload in its own frame. It
// never returns, which is what makes the unreachable mark in begin_panic valid.
void begin_panic_inner(void* p) {
  auto* a = static_cast<BeginPanicArgs*>(p);
  BeginPanicPayload payload{a->msg};
  panic_with_hook(payload.as_payload(), *a->loc, true, false);
}

void empty_panic(Str msg) { begin_panic(msg, ORVA_LOCATION()); }

}  // namespace

void begin_panic(Str msg, const panic::Location& loc) {
  BeginPanicArgs a{msg, &loc};
  sys::backtrace::__zelk_end_short_backtrace(&begin_panic_inner, &a);
  __builtin_unreachable();
}

void (*const EMPTY_PANIC)(Str msg) = &empty_panic;

// Counts without running the hook, so that the decrease in catch_unwind::cleanup has a matching
// increase.
void resume_unwind(any::BoxAny payload) {
  // A resumed panic never runs the hook and never aborts here.
  (void)panic_count::increase(false);
  RewrapBox rewrap{payload};
  __zelkc::zelk_panic(rewrap.as_payload());
}

}  // namespace orva::panicking

namespace orva::panic {
void resume_unwind(any::BoxAny payload) { panicking::resume_unwind(payload); }
}  // namespace orva::panic

// The start call comes back only when raising failed, so its result is always an error code.
void __zelkc::zelk_panic(orva::panic::PanicPayload payload) {
  orva::panicking::failed_to_initiate_panic(__zelk_start_panic(payload));
}
