// Raising a panic through the system unwinder and turning a caught exception
// back into its payload.
#include <unwind.h>

#include <orva/alloc.hpp>
#include <orva/panic/exception.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>

#include "hosted/panic/catch.hpp"
#include "hosted/rt/fatal.hpp"

namespace orva::panic::exception {

namespace {

// Its address marks exceptions raised by this copy of the library; another
// copy loaded into the same process has its own.
const u8 PANIC_CANARY = 0;

constexpr alloc::Layout EXCEPTION_LAYOUT{sizeof(Exception), alignof(Exception)};

void destroy_payload(void* p) { static_cast<any::BoxAny*>(p)->destroy(); }

// Called by the unwinder when another language's runtime deletes one of our
// exceptions (a C++ catch that ends without rethrowing).
void exception_cleanup(int, Exception* e) {
  any::BoxAny payload = e->payload;
  call_nounwind(&destroy_payload, &payload);
  alloc::dealloc(e, EXCEPTION_LAYOUT);
  __zelkc::__zelk_drop_panic();
}

// Destroys the payload if raising does not get as far as the unwinder.
struct PayloadGuard {
  any::BoxAny* payload;
  ~PayloadGuard() {
    if (payload != nullptr) payload->destroy();
  }
};

}  // namespace

}  // namespace orva::panic::exception

using orva::panic::exception::Exception;

namespace orva::panic::exception {
namespace {

// The payload moved into a new exception object; the guard covers only this
// step, so that the raise itself is a jump and the unwinder's walk does not
// start in a frame with a cleanup region.
ORVA_INLINE Exception* make_exception(PanicPayload payload) {
  any::BoxAny boxed = payload.take_box();
  PayloadGuard guard{&boxed};
  void* mem = alloc::alloc(EXCEPTION_LAYOUT);
  if (mem == nullptr) alloc::handle_alloc_error(EXCEPTION_LAYOUT);
  guard.payload = nullptr;
  Exception* e = static_cast<Exception*>(mem);
  e->exception_class = ZELK_EXCEPTION_CLASS;
  e->exception_cleanup = &exception_cleanup;
  e->private_1 = 0;
  e->private_2 = 0;
  e->canary = &PANIC_CANARY;
  e->payload = boxed;
  return e;
}

}  // namespace
}  // namespace orva::panic::exception

extern "C" orva::u32 __zelkc::__zelk_start_panic(orva::panic::PanicPayload payload) {
  Exception* e = orva::panic::exception::make_exception(payload);
  return static_cast<orva::u32>(_Unwind_RaiseException(reinterpret_cast<_Unwind_Exception*>(e)));
}

extern "C" orva::any::BoxAny __zelkc::__zelk_panic_cleanup(void* exception) {
  using namespace orva::panic::exception;
  Exception* e = static_cast<Exception*>(exception);
  if (e->exception_class != ZELK_EXCEPTION_CLASS) {
    _Unwind_DeleteException(static_cast<_Unwind_Exception*>(exception));
    __zelk_foreign_exception();
  }
  // A panic of another copy of the runtime: its payload's table belongs to
  // that copy, so the object is left alone.
  if (e->canary != &PANIC_CANARY) __zelk_foreign_exception();
  orva::any::BoxAny payload = e->payload;
  orva::alloc::dealloc(e, EXCEPTION_LAYOUT);
  return payload;
}

extern "C" void __zelkc::__zelk_drop_panic() {
  orva::rt::raw_stderr_write("fatal runtime error: Zelk panics must be rethrown, aborting\n");
  orva::process::abort();
}

extern "C" void __zelkc::__zelk_foreign_exception() {
  orva::rt::raw_stderr_write(
      "fatal runtime error: Zelk cannot catch foreign exceptions, aborting\n");
  orva::process::abort();
}

namespace orva::panicking {

any::BoxAny catch_unwind::cleanup(void* exception) {
  any::BoxAny payload = __zelkc::__zelk_panic_cleanup(exception);
  panic_count::decrease();
  return payload;
}

bool try_(void (*f)(void*), void* data, any::BoxAny* payload) {
  void* exception;
  if (ORVA_LIKELY(!panic::catch_frame(f, data, &exception))) return false;
  *payload = catch_unwind::cleanup(exception);
  return true;
}

}  // namespace orva::panicking
