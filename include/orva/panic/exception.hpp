// The exception object a panic travels in while the system unwinder carries
// it, and the runtime shims around raising and catching it.
#pragma once

#include <orva/any.hpp>
#include <orva/boxed/any.hpp>
#include <orva/config.hpp>
#include <orva/panic.hpp>

namespace orva::panic::exception {

// "VUX\0ZELK" read as the unwinder reads the class: one little-endian word.
inline constexpr u64 ZELK_EXCEPTION_CLASS = 0x4b4c455a00585556ULL;

// The first 32 bytes are the unwinder's header (`_Unwind_Exception`); ours
// is declared without that type's 16-byte alignment so the object is the
// 56 bytes with alignment 8 that compiled code expects.
struct Exception {
  u64 exception_class;
  void (*exception_cleanup)(int reason, Exception* self);
  u64 private_1;
  u64 private_2;
  const u8* canary;
  any::BoxAny payload;
};
static_assert(sizeof(Exception) == 56 && alignof(Exception) == 8);
static_assert(offsetof(Exception, canary) == 32 && offsetof(Exception, payload) == 40);

}  // namespace orva::panic::exception

namespace __zelkc {
extern "C" {
// Raises the payload as an exception; returns the unwinder's reason code only
// if raising failed (5: no catching frame, 3: a frame that must not unwind).
ORVA_EXPORT orva::u32 __zelk_start_panic(orva::panic::PanicPayload payload);
// Turns a caught exception back into its payload and frees the exception;
// ends the process for an exception that is not one of this library's panics.
ORVA_EXPORT orva::any::BoxAny __zelk_panic_cleanup(void* exception);
// "fatal runtime error: Zelk panics must be rethrown, aborting".
ORVA_EXPORT ORVA_NORETURN void __zelk_drop_panic();
// "fatal runtime error: Zelk cannot catch foreign exceptions, aborting".
ORVA_EXPORT ORVA_NORETURN void __zelk_foreign_exception();
}
}  // namespace __zelkc

namespace orva::panicking::catch_unwind {
// What a catching frame calls with the exception: the payload, with the panic
// counts decreased.
ORVA_EXPORT any::BoxAny cleanup(void* exception);
}  // namespace orva::panicking::catch_unwind
