/*
 * Renders a panic as its location on one line and its message below.
 */
#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/panic/panic_info.hpp>

namespace orva::fmt {

Result Display<panic::PanicInfo>::fmt(const panic::PanicInfo& info, Formatter& f) {
  return f.write_fmt(format_args<"panicked at {}:\n{}">(*info.location, *info.message));
}

}  // namespace orva::fmt
