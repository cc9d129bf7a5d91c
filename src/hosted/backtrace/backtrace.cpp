// Captured backtraces: the walk records frames only; names are looked up
// once, under the backtrace lock, the first time the value is shown.
#include <orva/backtrace.hpp>

#include <atomic>

#include <orva/alloc.hpp>
#include <orva/env.hpp>
#include <orva/sync/lazy_lock.hpp>

#include "hosted/backtrace/capture.hpp"
#include "hosted/backtrace/symbolize/resolve.hpp"
#include "hosted/sys/backtrace/lock.hpp"
#include "hosted/sys/backtrace/trace.hpp"

namespace orva::backtrace {

namespace {

// 0: not decided; 1: capturing disabled; 2: enabled.
std::atomic<u8> CAPTURE_SETTING_CACHE{0};

// Set and not "0"; None when unset or not text.
Option<bool> setting_of(Str name) {
  auto v = env::var(ffi::OsStr::from_str(name));
  if (v.is_err()) return None;
  return !(v.value() == Str("0"));
}

bool capture_enabled() {
  u8 c = CAPTURE_SETTING_CACHE.load(std::memory_order_relaxed);
  if (c != 0) return c == 2;
  Option<bool> s = setting_of("ZELK_LIB_BACKTRACE");
  if (s.is_none()) s = setting_of("ZELK_BACKTRACE");
  bool enabled = s.is_some() && *s;
  CAPTURE_SETTING_CACHE.store(enabled ? 2 : 1, std::memory_order_relaxed);
  return enabled;
}

}  // namespace

struct ResolveAccess {
  static void resolve(BacktraceFrame& f) {
    symbolize::resolve(
        symbolize::ResolveWhat::frame_ip(f.frame_.ip), [&](const symbolize::Symbol& s) {
          Option<BytesOrWide> file;
          if (s.filename_raw().is_some()) file = BytesOrWide::bytes(*s.filename_raw());
          f.symbols_.push(BacktraceSymbol(s.name_bytes(), std::move(file), s.lineno(), s.colno()));
        });
  }
};

Capture LazyResolve::operator()() && {
  sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
  for (usize i = 0; i < capture.frames.len(); ++i) ResolveAccess::resolve(capture.frames[i]);
  return std::move(capture);
}

struct CaptureAccess {
  static Backtrace make(BacktraceStatus s, CaptureCell* c) { return Backtrace(s, c); }
  static CaptureCell* cell(const Backtrace& b) { return b.cell_; }
};

const Capture* resolved_capture(const Backtrace& b) {
  CaptureCell* c = CaptureAccess::cell(b);
  if (b.status() != BacktraceStatus::Captured || c == nullptr) return nullptr;
  return &c->lazy.force();
}

namespace {

// Room for a typical stack, so that most captures allocate once.
constexpr usize INITIAL_FRAMES = 64;

// Walks the stack from the frame of the public function that was called,
// whose entry address is `marker`: the frames shown start below it.
ORVA_INLINE Backtrace create(usize marker) {
  Capture cap;
  cap.frames.reserve(INITIAL_FRAMES);
  Option<usize> first;
  {
    sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
    sys::backtrace::trace([&](const sys::backtrace::LiveFrame& fr) {
      Frame f = fr.to_stored();
      cap.frames.push(BacktraceFrame(f));
      if (first.is_none() && f.symbol_address == marker) first = cap.frames.len();
      return true;
    });
  }
  if (cap.frames.is_empty()) return CaptureAccess::make(BacktraceStatus::Unsupported, nullptr);
  cap.first_shown = first.value_or(0);
  CaptureCell* cell = boxed::box_new<CaptureCell>(std::move(cap));
  return CaptureAccess::make(BacktraceStatus::Captured, cell);
}

}  // namespace

Backtrace Backtrace::capture() {
  if (!capture_enabled()) return Backtrace::disabled();
  return create(reinterpret_cast<usize>(&Backtrace::capture));
}

Backtrace Backtrace::force_capture() {
  return create(reinterpret_cast<usize>(&Backtrace::force_capture));
}

Slice<const BacktraceFrame> Backtrace::frames() const {
  const Capture* c = resolved_capture(*this);
  if (c == nullptr) return Slice<const BacktraceFrame>();
  return c->frames.as_slice();
}

void Backtrace::destroy_cell(CaptureCell* c) {
  c->~CaptureCell();
  alloc::dealloc(c, alloc::Layout{sizeof(CaptureCell), alignof(CaptureCell)});
}

}  // namespace orva::backtrace
