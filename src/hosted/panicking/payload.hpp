// The four kinds of panic payload, each seen through the PanicPayload table.
#pragma once

#include <orva/any.hpp>
#include <orva/fmt.hpp>
#include <orva/panic.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::panicking {

// A static message.
struct StaticStrPayload {
  Str msg;
  panic::PanicPayload as_payload();
};

// A formatted message: the request, rendered into `string` on first use.
struct FormatStringPayload {
  const fmt::Arguments* inner;
  Option<string::String> string;
  panic::PanicPayload as_payload();
};

// The payload of begin_panic: the message until take_box moves it out; using
// it after that aborts.
struct BeginPanicPayload {
  Option<Str> inner;
  panic::PanicPayload as_payload();
};

// A caught payload raised again by resume_unwind.
struct RewrapBox {
  any::BoxAny box;
  panic::PanicPayload as_payload();
};

// The payload's own display (its first table operation).
fmt::Result display_payload(panic::PanicPayload payload, fmt::Formatter& f);

}  // namespace orva::panicking
