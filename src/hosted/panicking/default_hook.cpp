// The default panic hook: the report line and the backtrace or the note.
#include <atomic>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/panicking.hpp>
#include <orva/rt.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/id.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

namespace {

std::atomic<bool> BACKTRACE_NOTE_PENDING{true};

constexpr usize REPORT_BUFFER_SIZE = 512;

// The report line is assembled here first so that it reaches the sink in one
// write; a line that does not fit goes to the sink piece by piece.
struct LineBuffer {
  char bytes[REPORT_BUFFER_SIZE];
  usize len = 0;
  bool overflowed = false;

  void put(Str s) {
    if (overflowed || s.len > REPORT_BUFFER_SIZE - len) {
      overflowed = true;
      return;
    }
    std::memcpy(bytes + len, s.ptr, s.len);
    len += s.len;
  }
};

// Where the report goes: the raw standard error.
struct Sink {
  void write(Str s) { rt::raw_stderr_write(s); }
};

Str decimal(u64 v, char (&buf)[20]) {
  usize i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return Str(buf + i, sizeof buf - i);
}

template <typename Out>
void write_report_line(Out& out, Str name, u64 tid, const panic::Location& loc, Str msg) {
  char tid_buf[20], line_buf[20], col_buf[20];
  out.put("\nthread '");
  out.put(name);
  out.put("' (");
  out.put(decimal(tid, tid_buf));
  out.put(") panicked at ");
  out.put(loc.file);
  out.put(":");
  out.put(decimal(loc.line, line_buf));
  out.put(":");
  out.put(decimal(loc.col, col_buf));
  out.put(":\n");
  out.put(msg);
  out.put("\n");
}

struct SinkPieces {
  Sink* sink;
  void put(Str s) { sink->write(s); }
};

u64 os_thread_id() { return static_cast<u64>(::syscall(SYS_gettid)); }

// The name stays valid for the whole report: the panicking thread's own slot
// holds its handle.
Str current_thread_name() {
  return thread::current::with_current_name([](Option<Str> n) { return n.is_some() ? *n : Str("<unnamed>"); });
}

}  // namespace

void default_hook(const panic::PanicHookInfo& info) {
  enum class Mode { None, Short, Full, Off } mode;
  if (info.suppress_backtrace) {
    mode = Mode::None;
  } else if (panic_count::get_count() >= 2) {
    mode = Mode::Full;
  } else {
    Option<panic::BacktraceStyle> style = panic::get_backtrace_style();
    if (style.is_none()) mode = Mode::None;
    else if (*style == panic::BacktraceStyle::Short) mode = Mode::Short;
    else if (*style == panic::BacktraceStyle::Full) mode = Mode::Full;
    else mode = Mode::Off;
  }

  Str msg = payload_as_str(info.payload);
  Sink sink;

  LineBuffer line;
  write_report_line(line, current_thread_name(), os_thread_id(), *info.location, msg);
  if (!line.overflowed) {
    sink.write(Str(line.bytes, line.len));
  } else {
    SinkPieces pieces{&sink};
    write_report_line(pieces, current_thread_name(), os_thread_id(), *info.location, msg);
  }

  switch (mode) {
    case Mode::Short:
    case Mode::Full:
      break;
    case Mode::Off:
      if (BACKTRACE_NOTE_PENDING.exchange(false, std::memory_order_relaxed))
        sink.write("note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
      break;
    case Mode::None: break;
  }
}

Str payload_as_str(any::DynAny payload) {
  if (const Str* s = payload.downcast_ref<Str>()) return *s;
  return "Box<dyn Any>";
}

}  // namespace orva::panicking
