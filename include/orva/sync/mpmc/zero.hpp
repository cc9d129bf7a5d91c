// The token of an operation on a zero-capacity channel: the address of the
// packet both sides meet on.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::sync::mpmc::zero {

struct ZeroToken {
  usize value;
};
static_assert(sizeof(ZeroToken) == 8);

}  // namespace orva::sync::mpmc::zero

namespace orva::fmt {
// The value as an integer: hexadecimal under {:x?} and {:X?}, else decimal.
template <>
struct Debug<sync::mpmc::zero::ZeroToken> {
  ORVA_EXPORT static Result fmt(const sync::mpmc::zero::ZeroToken& t, Formatter& f);
};
}  // namespace orva::fmt
