// The stack walk through the system unwinder. The walk itself allocates
// nothing; the per-frame action sees each frame while its unwind context is
// live and says whether to go on.
#pragma once

#include <unwind.h>

#include <orva/backtrace.hpp>
#include <orva/config.hpp>

namespace orva::sys::backtrace {

// A frame during the walk: a view of the unwinder's context.
struct LiveFrame {
  _Unwind_Context* context;

  usize ip() const { return static_cast<usize>(_Unwind_GetIP(context)); }
  usize sp() const { return static_cast<usize>(_Unwind_GetCFA(context)); }
  usize symbol_address() const {
    return reinterpret_cast<usize>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip())));
  }
  ::orva::backtrace::Frame to_stored() const {
    usize i = ip();
    return ::orva::backtrace::Frame{
        i, sp(),
        reinterpret_cast<usize>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(i)))};
  }
};

struct FrameAction {
  void* ctx;
  bool (*call)(void* ctx, const LiveFrame& frame);
};

// The callback handed to _Unwind_Backtrace; its argument is a FrameAction.
extern "C" _Unwind_Reason_Code trace_fn(_Unwind_Context* ctx, void* action);

// Walks the calling thread's stack from the innermost frame out, starting
// with the caller's own frame (inlined, so that no frame of the walk itself
// is recorded). A panic out of the action may not cross the unwinder: it
// becomes the panic "cannot panic during the backtrace function", which
// aborts.
ORVA_INLINE void trace(FrameAction action) { (void)_Unwind_Backtrace(&trace_fn, &action); }

template <typename F>
ORVA_INLINE void trace(F&& f) {
  trace(FrameAction{&f, [](void* c, const LiveFrame& fr) -> bool {
                      return (*static_cast<std::remove_reference_t<F>*>(c))(fr);
                    }});
}

}  // namespace orva::sys::backtrace
