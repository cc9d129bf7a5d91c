/*
 * Implements the operations behind each payload kind and ties them to a payload object through a
 * constant table. A PanicPayload is just the object's address plus that table, so the object must
 * outlive it. On the usual path the hook looks at the message through get, then raising calls
 * take_box to move it into a box that the exception carries. Display and as_str serve the abort
 * paths, which need text without building a box.
 */
#include "hosted/panicking/payload.hpp"

#include <orva/fmt/args.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>

namespace orva::panicking {

namespace {

struct Unit {};
// What a RewrapBox holds once its box was moved out: a value of size 0.
any::BoxAny empty_box() {
  // alignof(Unit) is 1, so the pointer is address 1: non-null and aligned, with no allocation
  // behind it.
  return any::BoxAny{reinterpret_cast<void*>(alignof(Unit)), &any::AnyVTableFor<Unit>::table};
}

// Shared by the kinds that offer no ready text; callers must handle None even when a message
// exists.
Option<Str> no_str(void*) { return None; }

// --- StaticStrPayload ---
fmt::Result static_display(void* self, fmt::Formatter& f) {
  return f.write_str(static_cast<StaticStrPayload*>(self)->msg);
}
// Copies the Str and leaves the payload as it was, so get and display still work afterwards.
any::BoxAny static_take_box(void* self) {
  return any::BoxAny::make<Str>(static_cast<StaticStrPayload*>(self)->msg);
}
any::DynAny static_get(void* self) {
  return any::DynAny{&static_cast<StaticStrPayload*>(self)->msg, &any::AnyVTableFor<Str>::table};
}
Option<Str> static_as_str(void* self) { return static_cast<StaticStrPayload*>(self)->msg; }
constexpr panic::PanicPayloadVTable STATIC_STR_TABLE{
    nullptr,         sizeof(StaticStrPayload), alignof(StaticStrPayload),
    &static_display, &static_take_box,         &static_get,
    &static_as_str};

// --- FormatStringPayload ---
struct StringSink {
  string::String* s;
  fmt::Result write_str(Str t) {
    s->push_str(t);
    return fmt::RESULT_OK;
  }
};
// Renders on the first call and returns the stored string on later ones, so the formatting
// functions run once for both the hook and the raise. The text is built in a local: if formatting
// unwinds, `string` is still None and the partial text is released.
string::String& rendered(FormatStringPayload* p) {
  if (p->string.is_none()) {
    string::String s;
    StringSink sink{&s};
    // A formatting function that fails leaves what it wrote so far.
    (void)fmt::write(fmt::Write::of(sink), *p->inner);
    p->string = static_cast<string::String&&>(s);
  }
  return *p->string;
}
// Before rendering, the request goes straight to the formatter and no String is built. The
// always-abort path relies on this, since it displays the payload before any hook has run.
fmt::Result format_display(void* self, fmt::Formatter& f) {
  auto* p = static_cast<FormatStringPayload*>(self);
  if (p->string.is_some()) return f.write_str(p->string->as_str());
  return f.write_fmt(*p->inner);
}
// Moves the text out but leaves `string` set, so nothing renders again later; this has to be the
// last use of the payload.
any::BoxAny format_take_box(void* self) {
  string::String s =
      static_cast<string::String&&>(rendered(static_cast<FormatStringPayload*>(self)));
  return any::BoxAny::make<string::String>(static_cast<string::String&&>(s));
}
any::DynAny format_get(void* self) {
  return any::DynAny{&rendered(static_cast<FormatStringPayload*>(self)),
                     &any::AnyVTableFor<string::String>::table};
}
constexpr panic::PanicPayloadVTable FORMAT_STRING_TABLE{nullptr,
                                                        sizeof(FormatStringPayload),
                                                        alignof(FormatStringPayload),
                                                        &format_display,
                                                        &format_take_box,
                                                        &format_get,
                                                        &no_str};

// --- BeginPanicPayload ---
Str& begin_inner(void* self) {
  auto* p = static_cast<BeginPanicPayload*>(self);
  if (p->inner.is_none()) process::abort();
  return *p->inner;
}
fmt::Result begin_display(void* self, fmt::Formatter& f) { return f.write_str(begin_inner(self)); }
// The Str is copied before the reset because begin_inner returns a reference into the option being
// emptied. A second call finds None and aborts.
any::BoxAny begin_take_box(void* self) {
  Str s = begin_inner(self);
  static_cast<BeginPanicPayload*>(self)->inner.reset();
  return any::BoxAny::make<Str>(s);
}
any::DynAny begin_get(void* self) {
  return any::DynAny{&begin_inner(self), &any::AnyVTableFor<Str>::table};
}
constexpr panic::PanicPayloadVTable BEGIN_PANIC_TABLE{
    nullptr,        sizeof(BeginPanicPayload), alignof(BeginPanicPayload),
    &begin_display, &begin_take_box,           &begin_get,
    &no_str};

// --- RewrapBox ---
fmt::Result rewrap_display(void*, fmt::Formatter& f) { return f.write_str("Box<dyn Any>"); }
// Copying a BoxAny does not transfer ownership, so the field is overwritten to leave the returned
// box as the sole owner.
any::BoxAny rewrap_take_box(void* self) {
  auto* p = static_cast<RewrapBox*>(self);
  any::BoxAny b = p->box;
  p->box = empty_box();
  return b;
}
any::DynAny rewrap_get(void* self) { return static_cast<RewrapBox*>(self)->box.as_ref(); }
constexpr panic::PanicPayloadVTable REWRAP_TABLE{
    nullptr, sizeof(RewrapBox), alignof(RewrapBox), &rewrap_display, &rewrap_take_box, &rewrap_get,
    &no_str};

}  // namespace

panic::PanicPayload StaticStrPayload::as_payload() { return {this, &STATIC_STR_TABLE}; }
panic::PanicPayload FormatStringPayload::as_payload() { return {this, &FORMAT_STRING_TABLE}; }
panic::PanicPayload BeginPanicPayload::as_payload() { return {this, &BEGIN_PANIC_TABLE}; }
panic::PanicPayload RewrapBox::as_payload() { return {this, &REWRAP_TABLE}; }

fmt::Result display_payload(panic::PanicPayload payload, fmt::Formatter& f) {
  return payload.vtable->display(payload.data, f);
}

// Str comes from static and begin_panic messages, String from formatted ones; a payload holding an
// int, say, yields the fixed text. The result borrows from the payload and must not outlive it.
Str payload_as_str(any::DynAny payload) {
  if (const Str* s = payload.downcast_ref<Str>()) return *s;
  if (const string::String* s = payload.downcast_ref<string::String>()) return s->as_str();
  return "Box<dyn Any>";
}

}  // namespace orva::panicking
