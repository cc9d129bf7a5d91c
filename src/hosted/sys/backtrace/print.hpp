// The backtrace listing: frame lines, file paths, and the short form's
// trimming at the begin and end markers. Written against an abstract walk and
// resolver so that the layout rules can be exercised with chosen frames; the
// library's own instances walk the real stack (print.cpp, backtrace.cpp).
#pragma once

#include <orva/backtrace/demangle.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/path.hpp>
#include <orva/str/converts.hpp>
#include <orva/str/lossy.hpp>
#include <orva/str/pattern.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

#include "hosted/backtrace/symbolize/resolve.hpp"

namespace orva::sys::backtrace {

enum class PrintFmt : u8 { Short = 0, Full = 1 };

// Frames a short listing walks at most (the walk looks at one more).
inline constexpr usize MAX_SHORT_FRAMES = 100;

// Width of a printed instruction pointer: "0x" and 16 hexadecimal digits.
inline constexpr usize HEX_WIDTH = 18;

// A file name to print: bytes, or a wide name (not printable here).
struct FileName {
  bool wide;
  Bytes bytes;
  static FileName of_bytes(Bytes b) { return FileName{false, b}; }
  static FileName of_wide() { return FileName{true, Bytes()}; }
};

// Bytes as text, each invalid sequence as U+FFFD.
inline fmt::Result write_lossy(fmt::Formatter& f, Bytes b) {
  str::Utf8Chunks chunks(b);
  for (Option<str::Utf8Chunk> c = chunks.next(); c.is_some(); c = chunks.next()) {
    if (f.write_str(c->valid).is_err()) return fmt::RESULT_ERR;
    if (c->invalid.len != 0 && f.write_str("\xEF\xBF\xBD").is_err()) return fmt::RESULT_ERR;
  }
  return fmt::RESULT_OK;
}

// Writes a source path. Short listings show a path below the working
// directory as "./rest" (only when the rest is text); everything else is
// written as it is.
inline fmt::Result output_filename(fmt::Formatter& f, FileName file, PrintFmt format,
                                   const Option<::orva::path::PathBuf>& cwd) {
  if (file.wide) return f.write_str("<unknown>");
  ::orva::path::Path p = ::orva::path::Path::from_bytes(file.bytes);
  if (format == PrintFmt::Short && p.is_absolute() && cwd.is_some()) {
    auto rest = p.strip_prefix(cwd->as_path());
    if (rest.is_ok()) {
      auto text = str::from_utf8(rest.value().as_bytes());
      if (text.is_ok()) {
        if (f.write_str("./").is_err()) return fmt::RESULT_ERR;
        return f.write_str(text.value());
      }
    }
  }
  return write_lossy(f, file.bytes);
}

// A raw symbol name: demangled (without its hash in short listings) when it
// is a recognised mangled name, else as text.
inline fmt::Result write_symbol_name(fmt::Formatter& f, Bytes raw, bool alternate) {
  auto text = str::from_utf8(raw);
  if (text.is_err()) return write_lossy(f, raw);
  auto d = ::orva::backtrace::demangle::try_demangle(text.value());
  if (d.is_err()) return f.write_str(text.value());
  if (alternate) return f.write_fmt(fmt::format_args<"{:#}">(d.value()));
  return f.write_fmt(fmt::format_args<"{}">(d.value()));
}

// Numbers frame lines and writes them in the listing's layout.
struct BacktraceFmt {
  fmt::Formatter* f;
  PrintFmt format;
  const Option<::orva::path::PathBuf>* cwd;
  usize frame_index = 0;

  // "   N: name" (full: "   N: 0x…ip… - name"), then the "at" line when
  // file and line are known.
  fmt::Result print_raw_with_column(usize ip, Option<Bytes> name, Option<FileName> file,
                                    Option<u32> line, Option<u32> column) {
    if (format == PrintFmt::Short && ip == 0) return fmt::RESULT_OK;
    usize n = frame_index++;
    if (f->write_fmt(fmt::format_args<"{:4}: ">(n)).is_err()) return fmt::RESULT_ERR;
    if (format == PrintFmt::Full && f->write_fmt(fmt::format_args<"{:#18x} - ">(ip)).is_err())
      return fmt::RESULT_ERR;
    if (name.is_some()) {
      if (write_symbol_name(*f, *name, format == PrintFmt::Short).is_err()) return fmt::RESULT_ERR;
    } else if (f->write_str("<unknown>").is_err()) {
      return fmt::RESULT_ERR;
    }
    if (f->write_str("\n").is_err()) return fmt::RESULT_ERR;
    if (file.is_some() && line.is_some()) {
      if (format == PrintFmt::Full && f->write_str("                  ").is_err())
        return fmt::RESULT_ERR;
      if (f->write_str("             at ").is_err()) return fmt::RESULT_ERR;
      if (output_filename(*f, *file, format, *cwd).is_err()) return fmt::RESULT_ERR;
      if (f->write_fmt(fmt::format_args<":{}">(*line)).is_err()) return fmt::RESULT_ERR;
      if (column.is_some() && f->write_fmt(fmt::format_args<":{}">(*column)).is_err())
        return fmt::RESULT_ERR;
      if (f->write_str("\n").is_err()) return fmt::RESULT_ERR;
    }
    return fmt::RESULT_OK;
  }

  fmt::Result print_symbol(usize ip, const ::orva::backtrace::symbolize::Symbol& s) {
    Option<FileName> file;
    if (s.filename_raw().is_some()) file = FileName::of_bytes(*s.filename_raw());
    return print_raw_with_column(ip, s.name_bytes(), file, s.lineno(), s.colno());
  }
};

// The direct listing of a stack. `walk(action)` calls `action(ip)` for each
// frame from the innermost out and stops when it returns false; `resolve(ip,
// cb)` calls `cb(const Symbol&)` for each symbol at the frame.
template <typename Walk, typename Resolve>
fmt::Result print_listing(fmt::Formatter& f, PrintFmt format,
                          const Option<::orva::path::PathBuf>& cwd, Walk&& walk,
                          Resolve&& resolve) {
  using ::orva::backtrace::symbolize::Symbol;
  if (f.write_str("stack backtrace:\n").is_err()) return fmt::RESULT_ERR;
  BacktraceFmt bt{&f, format, &cwd};
  usize idx = 0;
  usize omitted = 0;
  bool first_omit = true;
  bool printing = format == PrintFmt::Full;
  fmt::Result res = fmt::RESULT_OK;
  walk([&](usize ip) -> bool {
    if (format == PrintFmt::Short && idx > MAX_SHORT_FRAMES) return false;
    bool hit = false;
    resolve(ip, [&](const Symbol& sym) {
      hit = true;
      if (res.is_err()) return;
      if (format == PrintFmt::Short && sym.name_bytes().is_some()) {
        auto name = str::from_utf8(*sym.name_bytes());
        if (name.is_ok()) {
          if (str::pattern::is_contained_in("__zelk_end_short_backtrace", name.value())) {
            printing = true;
            return;
          }
          if (printing &&
              str::pattern::is_contained_in("__zelk_begin_short_backtrace", name.value())) {
            printing = false;
            return;
          }
          if (!printing) ++omitted;
        }
      }
      if (!printing) return;
      if (omitted > 0) {
        // Only a run between printed frames is announced: what lies above
        // the first printed frame is the panic machinery.
        if (!first_omit)
          res = f.write_fmt(fmt::format_args<"      [... omitted {} frame{} ...]\n">(
              omitted, omitted > 1 ? Str("s") : Str("")));
        first_omit = false;
        omitted = 0;
        if (res.is_err()) return;
      }
      res = bt.print_symbol(ip, sym);
    });
    if (!hit && printing && res.is_ok()) res = bt.print_raw_with_column(ip, None, None, None, None);
    ++idx;
    return res.is_ok();
  });
  if (res.is_err()) return res;
  if (format == PrintFmt::Short)
    return f.write_str(
        "note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose "
        "backtrace.\n");
  return fmt::RESULT_OK;
}

}  // namespace orva::sys::backtrace

namespace orva::sys::backtrace {

// Prints the calling thread's stack. The caller holds the backtrace lock.
fmt::Result print(fmt::Formatter& f, PrintFmt format);

// "{}" of this prints the calling thread's stack in the given form.
struct DisplayBacktrace {
  PrintFmt format;
};

}  // namespace orva::sys::backtrace

namespace orva::fmt {
template <>
struct Display<sys::backtrace::DisplayBacktrace> {
  static Result fmt(const sys::backtrace::DisplayBacktrace& d, Formatter& f) {
    return sys::backtrace::print(f, d.format);
  }
};
}  // namespace orva::fmt
