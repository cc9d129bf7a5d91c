/*
 * Debug copies the formatter's flags into a DebugRequest and lets write_debug render through
 * FormatterOut, which turns each write result into a bool; the conversion error's Display pads its
 * description.
 */
#include <orva/time/duration.hpp>

#include "freestanding/time/duration_debug.hpp"

namespace orva::fmt {

namespace {
struct FormatterOut {
  Formatter& f;
  bool write_str(Str s) { return f.write_str(s).is_ok(); }
  bool write_char(u32 c) { return f.write_char(c).is_ok(); }
};
}  // namespace

Result Debug<time::Duration>::fmt(const time::Duration& d, Formatter& f) {
  time::detail::DebugRequest rq{};
  rq.plus = f.sign_plus();
  rq.has_precision = f.has_precision();
  rq.precision = f.precision();
  rq.has_width = f.has_width() && f.width() > 0;
  rq.width = f.width();
  rq.fill = f.fill();
  // write_debug tests for 1 as right and 2 as center, so the enumerator values must match.
  rq.align = static_cast<u8>(f.align());
  FormatterOut out{f};
  return time::detail::write_debug(out, d, rq) ? RESULT_OK : RESULT_ERR;
}

Result Display<time::TryFromFloatSecsError>::fmt(const time::TryFromFloatSecsError& e,
                                                 Formatter& f) {
  return f.pad(e.description());
}

}  // namespace orva::fmt
