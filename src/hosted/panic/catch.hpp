// The library's own catching and non-unwinding frames (catch.S under the
// personality directory): C++ code cannot express either without the C++
// personality, which would swallow or mishandle our panics.
#pragma once

#include <orva/config.hpp>

extern "C" {
int __orva_try_call(void (*f)(void*), void* data, void** exception);
void __orva_call_nounwind(void (*f)(void*), void* data);
// The landing pad of __orva_call_nounwind.
ORVA_NORETURN void __orva_nounwind_violation();
}

namespace orva::panic {

// Calls f(data); true when it unwound, with the raw exception object in
// *exception (not yet turned into a payload; the counts are unchanged).
ORVA_INLINE bool catch_frame(void (*f)(void*), void* data, void** exception) {
  return __orva_try_call(f, data, exception) != 0;
}

// Calls f(data); a panic out of it becomes the non-unwinding panic "panic in
// a function that cannot unwind".
ORVA_INLINE void call_nounwind(void (*f)(void*), void* data) { __orva_call_nounwind(f, data); }

}  // namespace orva::panic
