/*
 * Runs the generic listing over the calling thread's real stack, feeding each live frame's
 * instruction pointer to the symbol resolver.
 */
#include "hosted/sys/backtrace/print.hpp"

#include <orva/env.hpp>

#include "hosted/backtrace/symbolize/resolve.hpp"
#include "hosted/sys/backtrace/trace.hpp"

namespace orva::sys::backtrace {

fmt::Result print(fmt::Formatter& f, PrintFmt format) {
  Option<::orva::path::PathBuf> cwd;
  {
    auto dir = ::orva::env::current_dir();
    // On failure `cwd` stays empty, and short listings then print absolute paths unshortened.
    if (dir.is_ok()) cwd = dir.take_value();
  }
  return print_listing(
      f, format, cwd,
      [](auto&& action) { trace([&](const LiveFrame& frame) { return action(frame.ip()); }); },
      [](usize ip, auto&& cb) {
        ::orva::backtrace::symbolize::resolve(
            ::orva::backtrace::symbolize::ResolveWhat::frame_ip(ip), cb);
      });
}

}  // namespace orva::sys::backtrace
