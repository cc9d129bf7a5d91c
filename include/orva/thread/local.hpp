// Access to thread-local values whose destructor has already run.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/str.hpp>

namespace orva::thread::local {

// The error of a checked access to a destroyed thread-local value.
struct AccessError {
  friend constexpr bool operator==(AccessError, AccessError) { return true; }
};
static_assert(std::is_empty_v<AccessError>);

inline constexpr Str ACCESS_ERROR_DISPLAY = "already destroyed";
inline constexpr Str ACCESS_ERROR_DEBUG = "AccessError";

// Panics at `loc` with "cannot access a Thread Local Storage value during or
// after destruction: AccessError".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_access_error(const panic::Location& loc);

}  // namespace orva::thread::local

namespace orva::fmt {
// "already destroyed", padded as any text.
template <>
struct Display<thread::local::AccessError> {
  ORVA_EXPORT static Result fmt(const thread::local::AccessError& e, Formatter& f);
};
// The field-less structure "AccessError".
template <>
struct Debug<thread::local::AccessError> {
  ORVA_EXPORT static Result fmt(const thread::local::AccessError& e, Formatter& f);
};
}  // namespace orva::fmt
