#include "hosted/sys/backtrace/trace.hpp"

#include <orva/panicking.hpp>

#include "hosted/panic/catch.hpp"

namespace orva::sys::backtrace {

namespace {

// 9: any code other than "no reason" ends _Unwind_Backtrace.
constexpr _Unwind_Reason_Code STOP = static_cast<_Unwind_Reason_Code>(9);

struct Step {
  FrameAction action;
  LiveFrame frame;
  bool keep_going;
};

void run_action(void* p) {
  auto* s = static_cast<Step*>(p);
  s->keep_going = s->action.call(s->action.ctx, s->frame);
}

// Inside a frame that may not unwind: a panic out of the action is caught
// here and turned into a second panic, which that frame stops.
void guarded_action(void* p) {
  void* exception = nullptr;
  if (panic::catch_frame(&run_action, p, &exception))
    panicking::panic("cannot panic during the backtrace function", ORVA_LOCATION());
}

}  // namespace

extern "C" _Unwind_Reason_Code trace_fn(_Unwind_Context* ctx, void* arg) {
  Step s{*static_cast<FrameAction*>(arg), LiveFrame{ctx}, false};
  panic::call_nounwind(&guarded_action, &s);
  return s.keep_going ? _URC_NO_REASON : STOP;
}

}  // namespace orva::sys::backtrace
