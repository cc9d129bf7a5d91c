// The failure of an address parse: one byte naming what was being parsed.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::net::parser {

enum class AddrKind : u8 {
  Ip = 0,
  Ipv4 = 1,
  Ipv6 = 2,
  Socket = 3,
  SocketV4 = 4,
  SocketV6 = 5,
};

struct AddrParseError {
  AddrKind kind;

  friend constexpr bool operator==(AddrParseError a, AddrParseError b) { return a.kind == b.kind; }
  friend constexpr bool operator!=(AddrParseError a, AddrParseError b) { return a.kind != b.kind; }
};
static_assert(sizeof(AddrParseError) == 1 && alignof(AddrParseError) == 1);

// "invalid IPv4 address syntax" and its siblings; the text of an unknown kind
// byte is that of kind 0.
ORVA_EXPORT Str description(AddrKind kind);

}  // namespace orva::net::parser

namespace orva::net {
using parser::AddrKind;
using parser::AddrParseError;
}  // namespace orva::net

namespace orva::fmt {
// The kind's text through `Formatter::pad`, so width and alignment apply.
template <>
struct Display<::orva::net::parser::AddrParseError> {
  ORVA_EXPORT static Result fmt(const ::orva::net::parser::AddrParseError& e, Formatter& f);
};
// The tuple form with the kind's name: AddrParseError(Ipv4).
template <>
struct Debug<::orva::net::parser::AddrParseError> {
  ORVA_EXPORT static Result fmt(const ::orva::net::parser::AddrParseError& e, Formatter& f);
};
}  // namespace orva::fmt
