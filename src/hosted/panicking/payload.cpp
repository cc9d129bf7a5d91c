#include "hosted/panicking/payload.hpp"

#include <orva/process.hpp>

namespace orva::panicking {

namespace {

struct Unit {};
// What a RewrapBox holds once its box was moved out: a value of size 0.
any::BoxAny empty_box() {
  return any::BoxAny{reinterpret_cast<void*>(alignof(Unit)), &any::AnyVTableFor<Unit>::table};
}

// --- StaticStrPayload ---
any::BoxAny static_take_box(void* self) { return any::BoxAny::make<Str>(static_cast<StaticStrPayload*>(self)->msg); }
any::DynAny static_get(void* self) {
  return any::DynAny{&static_cast<StaticStrPayload*>(self)->msg, &any::AnyVTableFor<Str>::table};
}
Option<Str> static_as_str(void* self) { return static_cast<StaticStrPayload*>(self)->msg; }
constexpr panic::PanicPayloadVTable STATIC_STR_TABLE{nullptr,        sizeof(StaticStrPayload), alignof(StaticStrPayload),
                                                     nullptr,        &static_take_box,         &static_get,
                                                     &static_as_str};

// --- BeginPanicPayload ---
Str& begin_inner(void* self) {
  auto* p = static_cast<BeginPanicPayload*>(self);
  if (p->inner.is_none()) process::abort();
  return *p->inner;
}
any::BoxAny begin_take_box(void* self) {
  Str s = begin_inner(self);
  static_cast<BeginPanicPayload*>(self)->inner.reset();
  return any::BoxAny::make<Str>(s);
}
any::DynAny begin_get(void* self) { return any::DynAny{&begin_inner(self), &any::AnyVTableFor<Str>::table}; }
Option<Str> no_str(void*) { return None; }
constexpr panic::PanicPayloadVTable BEGIN_PANIC_TABLE{nullptr,         sizeof(BeginPanicPayload), alignof(BeginPanicPayload),
                                                      nullptr,         &begin_take_box,           &begin_get,
                                                      &no_str};

// --- RewrapBox ---
any::BoxAny rewrap_take_box(void* self) {
  auto* p = static_cast<RewrapBox*>(self);
  any::BoxAny b = p->box;
  p->box = empty_box();
  return b;
}
any::DynAny rewrap_get(void* self) { return static_cast<RewrapBox*>(self)->box.as_ref(); }
constexpr panic::PanicPayloadVTable REWRAP_TABLE{nullptr,          sizeof(RewrapBox), alignof(RewrapBox), nullptr,
                                                 &rewrap_take_box, &rewrap_get,       &no_str};

}  // namespace

panic::PanicPayload StaticStrPayload::as_payload() { return {this, &STATIC_STR_TABLE}; }
panic::PanicPayload BeginPanicPayload::as_payload() { return {this, &BEGIN_PANIC_TABLE}; }
panic::PanicPayload RewrapBox::as_payload() { return {this, &REWRAP_TABLE}; }

}  // namespace orva::panicking

#include "hosted/panicking/hook.hpp"
#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

void write_payload_display(panic::PanicPayload payload) {
  if (payload.vtable == &STATIC_STR_TABLE) rt::raw_stderr_write(static_cast<StaticStrPayload*>(payload.data)->msg);
  else if (payload.vtable == &BEGIN_PANIC_TABLE) rt::raw_stderr_write(begin_inner(payload.data));
  else rt::raw_stderr_write("Box<dyn Any>");
}

}  // namespace orva::panicking
