/*
 * Orders source locations by file name, line and column, and renders them as file:line:col or as a
 * debug struct.
 */
#include <cstring>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/panic/location.hpp>

namespace orva::panic::location {

int compare(const Location& a, const Location& b) {
  usize n = a.file.len < b.file.len ? a.file.len : b.file.len;
  // Bytes decide first, over the common length; an empty name skips memcmp, whose pointers must be
  // valid.
  int c = n == 0 ? 0 : std::memcmp(a.file.ptr, b.file.ptr, n);
  if (c != 0) return c < 0 ? -1 : 1;
  // With equal common bytes the shorter name sorts first: "a.c" before "a.cpp".
  if (a.file.len != b.file.len) return a.file.len < b.file.len ? -1 : 1;
  if (a.line != b.line) return a.line < b.line ? -1 : 1;
  if (a.col != b.col) return a.col < b.col ? -1 : 1;
  return 0;
}

}  // namespace orva::panic::location

namespace orva::fmt {

Result Display<panic::location::Location>::fmt(const panic::location::Location& l, Formatter& f) {
  return f.write_fmt(format_args<"{}:{}:{}">(l.file, l.line, l.col));
}

}  // namespace orva::fmt

#include <orva/fmt/builders.hpp>

namespace orva::fmt {

Result Debug<panic::location::Location>::fmt(const panic::location::Location& l, Formatter& f) {
  return f.debug_struct("Location")
      .field("file", l.file)
      .field("line", l.line)
      .field("column", l.col)
      .finish();
}

}  // namespace orva::fmt
