/*
 * Displays a SystemTimeError as its constant DISPLAY text, ignoring the value passed in.
 */
#include <orva/time.hpp>

namespace orva::fmt {

Result Display<time::SystemTimeError>::fmt(const time::SystemTimeError& e, Formatter& f) {
  return f.write_str(time::SystemTimeError::DISPLAY);
}

}  // namespace orva::fmt
