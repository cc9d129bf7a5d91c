// The default panic hook: the report line and the backtrace or the note.
#include <atomic>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/thread/current.hpp>

#include "hosted/panicking/hook.hpp"
#include "hosted/sys/backtrace/lock.hpp"
#include "hosted/sys/backtrace/print.hpp"

namespace orva::panicking {

namespace {

std::atomic<bool> BACKTRACE_NOTE_PENDING{true};

// The report line is formatted here first so that it reaches the sink in one
// write; a sink that fills up refuses, and the line then goes to the real
// sink directly.
struct LineBuffer {
  static constexpr usize SIZE = 512;
  char bytes[SIZE];
  usize len = 0;

  fmt::Result write_str(Str s) {
    if (s.len > SIZE - len) return fmt::RESULT_ERR;
    std::memcpy(bytes + len, s.ptr, s.len);
    len += s.len;
    return fmt::RESULT_OK;
  }
};

struct CaptureSink {
  vec::Vec<u8>* bytes;
  fmt::Result write_str(Str s) {
    bytes->extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len));
    return fmt::RESULT_OK;
  }
};

u64 os_thread_id() { return static_cast<u64>(::syscall(SYS_gettid)); }

enum class Mode { None, Short, Full, Off };

template <typename Sink>
void write_report(Sink& sink, const panic::Location& loc, Str msg, Mode mode) {
  // The name stays valid for the whole report: the panicking thread's own
  // slot holds its handle.
  Str name = thread::current::with_current_name(
      [](Option<Str> n) { return n.is_some() ? *n : Str("<unnamed>"); });
  u64 tid = os_thread_id();
  LineBuffer line;
  auto request = [&] {
    return fmt::format_args<"\nthread '{}' ({}) panicked at {}:\n{}\n">(name, tid, loc, msg);
  };
  if (fmt::write(fmt::Write::of(line), request()).is_ok()) {
    (void)sink.write_str(Str(line.bytes, line.len));
  } else {
    (void)fmt::write(fmt::Write::of(sink), request());
  }

  switch (mode) {
    case Mode::Short:
      (void)fmt::write(fmt::Write::of(sink),
                       fmt::format_args<"{}">(
                           sys::backtrace::DisplayBacktrace{sys::backtrace::PrintFmt::Short}));
      break;
    case Mode::Full:
      (void)fmt::write(
          fmt::Write::of(sink),
          fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{sys::backtrace::PrintFmt::Full}));
      break;
    case Mode::Off:
      if (BACKTRACE_NOTE_PENDING.exchange(false, std::memory_order_relaxed))
        (void)sink.write_str(
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
      break;
    case Mode::None:
      break;
  }
}

// A panic raised inside a capture or a resolution on this thread: the
// report goes out, but no second walk runs inside the first.
Mode without_listing(Mode m) { return m == Mode::Short || m == Mode::Full ? Mode::None : m; }

}  // namespace

void default_hook(const panic::PanicHookInfo& info) {
  Mode mode;
  if (info.suppress_backtrace) {
    mode = Mode::None;
  } else if (panic_count::get_count() >= 2) {
    // A panic while another one unwinds on this thread.
    mode = Mode::Full;
  } else {
    Option<panic::BacktraceStyle> style = panic::get_backtrace_style();
    if (style.is_none())
      mode = Mode::None;
    else if (*style == panic::BacktraceStyle::Short)
      mode = Mode::Short;
    else if (*style == panic::BacktraceStyle::Full)
      mode = Mode::Full;
    else
      mode = Mode::Off;
  }

  Str msg = payload_as_str(info.payload);

  // A thread whose output is captured (a test harness, typically) reports
  // into the capture; the capture is taken out while the report is written
  // and put back afterwards.
  auto taken = io::stdio::try_set_output_capture(None);
  if (taken.is_ok() && taken.value().is_some()) {
    io::stdio::OutputCapture capture = *taken.value();
    {
      sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
      if (guard.reentered()) mode = without_listing(mode);
      auto buffer = capture.buffer().lock().into_inner();
      CaptureSink sink{&*buffer};
      write_report(sink, *info.location, msg, mode);
    }
    (void)io::stdio::try_set_output_capture(Option<io::stdio::OutputCapture>(capture));
    return;
  }
  RawStderr sink;
  sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
  if (guard.reentered()) mode = without_listing(mode);
  write_report(sink, *info.location, msg, mode);
}

}  // namespace orva::panicking

namespace orva::fmt {

Result Display<panic::PanicHookInfo>::fmt(const panic::PanicHookInfo& info, Formatter& f) {
  Result r = f.write_fmt(format_args<"panicked at {}">(*info.location));
  if (r.is_err()) return r;
  if (info.payload.is<Str>() || info.payload.is<string::String>())
    return f.write_fmt(format_args<":\n{}">(panicking::payload_as_str(info.payload)));
  return r;
}

}  // namespace orva::fmt
