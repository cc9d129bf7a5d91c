// The source position a panicking entry point reports: constant data made by
// the compiler and passed, by reference, as every entry point's last argument.
// Layer: freestanding
#pragma once

#include <source_location>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::panic::location {

struct Location {
  Str file;
  u32 line;
  u32 col;
};
static_assert(sizeof(Location) == 24 && alignof(Location) == 8);
static_assert(offsetof(Location, file) == 0 && offsetof(Location, line) == 16 &&
              offsetof(Location, col) == 20);

// By file (bytes of the common prefix, then the shorter first), then line,
// then column.
ORVA_EXPORT int compare(const Location& a, const Location& b);
inline bool operator==(const Location& a, const Location& b) { return compare(a, b) == 0; }
inline bool operator<(const Location& a, const Location& b) { return compare(a, b) < 0; }
inline bool operator>(const Location& a, const Location& b) { return compare(a, b) > 0; }
inline bool operator<=(const Location& a, const Location& b) { return compare(a, b) <= 0; }
inline bool operator>=(const Location& a, const Location& b) { return compare(a, b) >= 0; }

}  // namespace orva::panic::location

namespace orva::fmt {
// "file:line:column".
template <>
struct Display<panic::location::Location> {
  ORVA_EXPORT static Result fmt(const panic::location::Location& l, Formatter& f);
};
// Location { file: "...", line: N, column: N }
template <>
struct Debug<panic::location::Location> {
  ORVA_EXPORT static Result fmt(const panic::location::Location& l, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::panic {
using location::Location;
}

namespace orva::panic::location {
consteval Location here(std::source_location s = std::source_location::current()) {
  return Location{Str::from_cstr(s.file_name()), s.line(), s.column()};
}
}  // namespace orva::panic::location

// The location of the expression where it is written, as static data.
#define ORVA_LOCATION()                                                                       \
  ([]() -> const ::orva::panic::location::Location& {                                         \
    static constexpr ::orva::panic::location::Location loc = ::orva::panic::location::here(); \
    return loc;                                                                               \
  }())
