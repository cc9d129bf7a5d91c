// Display and Debug of captured backtraces and their parts.
#include <orva/backtrace.hpp>
#include <orva/env.hpp>
#include <orva/fmt/builders.hpp>

#include "hosted/backtrace/capture.hpp"
#include "hosted/sys/backtrace/print.hpp"

namespace orva::backtrace {
namespace {

using sys::backtrace::FileName;
using sys::backtrace::PrintFmt;

// A failed lookup becomes None instead of an error, so a missing working directory does not stop
// the formatting.
Option<path::PathBuf> working_dir() {
  auto dir = env::current_dir();
  if (dir.is_err()) return None;
  return dir.take_value();
}

// A wide name is passed on as a bare marker without its characters; only a byte name carries its
// contents.
Option<FileName> file_of(const BacktraceSymbol& s) {
  if (s.filename().is_none()) return None;
  const BytesOrWide& b = *s.filename();
  if (b.kind() == BytesOrWide::Kind::Wide) return FileName::of_wide();
  return FileName::of_bytes(b.as_bytes());
}

// A pointer-valued field of a debug structure.
struct Ptr {
  usize v;
};

}  // namespace
}  // namespace orva::backtrace

namespace orva::fmt {

// This specialisation has to come before Debug<Frame> below, whose use of Ptr would otherwise
// instantiate the primary template first.
template <>
struct Debug<backtrace::Ptr> {
  static Result fmt(const backtrace::Ptr& p, Formatter& f) { return pointer_fmt_inner(p.v, f); }
};

Result Debug<backtrace::Frame>::fmt(const backtrace::Frame& fr, Formatter& out) {
  backtrace::Ptr ip{fr.ip};
  backtrace::Ptr sym{fr.symbol_address};
  return out.debug_struct_field2_finish("Frame", "ip", DynDebug::of(ip), "symbol_address",
                                        DynDebug::of(sym));
}

Result Debug<backtrace::BytesOrWide>::fmt(const backtrace::BytesOrWide& b, Formatter& out) {
  // The directory is looked up on every call, so a debug list of many symbols repeats the lookup
  // for each file name.
  Option<path::PathBuf> cwd = backtrace::working_dir();
  sys::backtrace::FileName name = b.kind() == backtrace::BytesOrWide::Kind::Wide
                                      ? sys::backtrace::FileName::of_wide()
                                      : sys::backtrace::FileName::of_bytes(b.as_bytes());
  // The short style is fixed here, whatever flags the formatter carries.
  return sys::backtrace::output_filename(out, name, sys::backtrace::PrintFmt::Short, cwd);
}

// Writes the braces by hand and leaves out absent parts: a symbol with only a line number of 7
// gives { fn: <unknown>, line: 7 }. Known names are quoted and the placeholder is not, which keeps
// the two apart. The first failed write ends the output.
Result Debug<backtrace::BacktraceSymbol>::fmt(const backtrace::BacktraceSymbol& s, Formatter& out) {
  if (out.write_str("{ ").is_err()) return RESULT_ERR;
  if (s.name().is_some()) {
    if (out.write_str("fn: \"").is_err()) return RESULT_ERR;
    if (sys::backtrace::write_symbol_name(out, *s.name(), true).is_err()) return RESULT_ERR;
    if (out.write_str("\"").is_err()) return RESULT_ERR;
  } else if (out.write_str("fn: <unknown>").is_err()) {
    return RESULT_ERR;
  }
  if (s.filename().is_some()) {
    if (out.write_str(", file: \"").is_err()) return RESULT_ERR;
    if (Debug<backtrace::BytesOrWide>::fmt(*s.filename(), out).is_err()) return RESULT_ERR;
    if (out.write_str("\"").is_err()) return RESULT_ERR;
  }
  if (s.lineno().is_some() && out.write_fmt(format_args<", line: {:?}">(*s.lineno())).is_err())
    return RESULT_ERR;
  return out.write_str(" }");
}

// A frame can hold several symbols, as when calls were inlined into it, so it prints as a list,
// which is empty when nothing was resolved.
Result Debug<backtrace::BacktraceFrame>::fmt(const backtrace::BacktraceFrame& fr, Formatter& out) {
  builders::DebugList list = out.debug_list();
  for (const backtrace::BacktraceSymbol& s : fr.symbols()) list.entry(s);
  return list.finish();
}

Result Debug<backtrace::Backtrace>::fmt(const backtrace::Backtrace& b, Formatter& out) {
  switch (b.status()) {
    case backtrace::BacktraceStatus::Unsupported:
      return out.write_str("<unsupported>");
    case backtrace::BacktraceStatus::Disabled:
      return out.write_str("<disabled>");
    case backtrace::BacktraceStatus::Captured:
      break;
  }
  // The first use resolves all the frames under the backtrace lock; later uses get the stored
  // result. The pointer is used unchecked because the switch lets only captured backtraces
  // through, and those are created with a cell.
  const backtrace::Capture* c = backtrace::resolved_capture(b);
  if (out.write_str("Backtrace ").is_err()) return RESULT_ERR;
  builders::DebugList list = out.debug_list();
  // The capture stores the frame count just after recording the public capture function. If that
  // was the third frame, first_shown is 3 and frames 0 to 2 are skipped; if it was not found, the
  // value is 0 and the list starts at the top.
  for (usize i = c->first_shown; i < c->frames.len(); ++i) {
    const backtrace::BacktraceFrame& fr = c->frames[i];
    if (fr.frame().ip == 0) continue;
    // A frame without symbols adds nothing here, whereas Display still prints its address.
    for (const backtrace::BacktraceSymbol& s : fr.symbols()) list.entry(s);
  }
  return list.finish();
}

Result Display<backtrace::Backtrace>::fmt(const backtrace::Backtrace& b, Formatter& out) {
  switch (b.status()) {
    case backtrace::BacktraceStatus::Unsupported:
      return out.write_str("unsupported backtrace");
    case backtrace::BacktraceStatus::Disabled:
      return out.write_str("disabled backtrace");
    case backtrace::BacktraceStatus::Captured:
      break;
  }
  const backtrace::Capture* c = backtrace::resolved_capture(b);
  // The alternate flag changes two things together: the listing starts at frame 0 instead of
  // first_shown, and the full print style replaces the short one.
  bool full = out.alternate();
  usize from = full ? 0 : c->first_shown;
  sys::backtrace::PrintFmt format =
      full ? sys::backtrace::PrintFmt::Full : sys::backtrace::PrintFmt::Short;
  Option<path::PathBuf> cwd = backtrace::working_dir();
  // Holds pointers to the formatter and to cwd, so both must outlive it.
  sys::backtrace::BacktraceFmt bt{&out, format, &cwd};
  for (usize i = from; i < c->frames.len(); ++i) {
    const backtrace::BacktraceFrame& fr = c->frames[i];
    // An unresolved frame still gets an entry, made from its instruction pointer alone.
    if (fr.symbols().empty()) {
      if (bt.print_raw_with_column(fr.frame().ip, None, None, None, None).is_err())
        return RESULT_ERR;
      continue;
    }
    // All symbols of a frame are printed with the same instruction pointer, since they describe
    // one machine address.
    for (const backtrace::BacktraceSymbol& s : fr.symbols())
      if (bt.print_raw_with_column(fr.frame().ip, s.name(), backtrace::file_of(s), s.lineno(),
                                   s.colno())
              .is_err())
        return RESULT_ERR;
  }
  return RESULT_OK;
}

}  // namespace orva::fmt
