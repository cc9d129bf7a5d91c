// The vector index checks: each builds its message on the stack and panics
// with the caller's location.
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/vec.hpp>

namespace orva::vec {
void insert_assert_failed(usize index, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"insertion index (is {}) should be <= len (is {})">(index, len), loc);
}
void swap_remove_assert_failed(usize index, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"swap_remove index (is {}) should be < len (is {})">(index, len), loc);
}
void remove_assert_failed(usize index, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"removal index (is {}) should be < len (is {})">(index, len), loc);
}
void split_off_assert_failed(usize at, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"`at` split index (is {}) should be <= len (is {})">(at, len), loc);
}
}  // namespace orva::vec
