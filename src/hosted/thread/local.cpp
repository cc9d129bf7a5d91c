/*
 * Reports access to a thread-local value during or after its destruction, as a panic and as the
 * printed forms of AccessError.
 */
#include <orva/thread/local.hpp>

#include <orva/panicking.hpp>

namespace orva::thread::local {

// The panic carries the location passed in, not one from this function.
void panic_access_error(const panic::Location& loc) {
  panicking::panic(
      "cannot access a Thread Local Storage value during or after destruction: AccessError", loc);
}

}  // namespace orva::thread::local

namespace orva::fmt {

Result Display<thread::local::AccessError>::fmt(const thread::local::AccessError&, Formatter& f) {
  return Display<Str>::fmt(thread::local::ACCESS_ERROR_DISPLAY, f);
}

// A structure without fields prints as its bare name.
Result Debug<thread::local::AccessError>::fmt(const thread::local::AccessError&, Formatter& f) {
  return f.write_str(thread::local::ACCESS_ERROR_DEBUG);
}

}  // namespace orva::fmt
