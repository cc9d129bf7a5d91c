// The print entry points, the per-thread capture sink and the shutdown step.
#include <orva/fmt/args.hpp>
#include <orva/io/impls.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/thread_local/native/eager.hpp>

namespace orva::io::stdio {

std::atomic<bool> CAPTURE_EVER_SET{false};

namespace {

using CaptureSlot = sys::thread_local_::native::eager::Storage<Option<OutputCapture>>;
thread_local constinit CaptureSlot CAPTURE_SLOT;

// Takes the thread's sink out of its slot while formatting into it, so that a
// print made from inside a formatting function (or the message of a panic
// raised there) goes to the real stream instead of recursing into the sink.
bool print_to_buffer_if_capture_used(fmt::Arguments args) {
  if (ORVA_LIKELY(!CAPTURE_EVER_SET.load(std::memory_order_relaxed))) return false;
  auto slot = CAPTURE_SLOT.try_get();
  if (slot.is_err()) return false;
  Option<OutputCapture>& cell = *slot.value();
  if (cell.is_none()) return false;
  OutputCapture sink = cell.take();
  {
    // A poisoned sink is written all the same.
    auto guard = sink.buffer().lock().into_inner();
    (void)write_fmt_to_vec(*guard, args);
  }
  // The slot may hold whatever a nested call put there; it is replaced.
  *CAPTURE_SLOT.try_get().value() = Option<OutputCapture>(std::move(sink));
  return true;
}

ORVA_NORETURN ORVA_COLD void print_failed(Str label, const Error& e) {
  panicking::panic_fmt(ORVA_FORMAT_ARGS("failed printing to {}: {}", label, e), ORVA_LOCATION());
}

template <typename Stream>
void print_to(fmt::Arguments args, Stream (*global)(), Str label) {
  if (print_to_buffer_if_capture_used(args)) return;
  Result<void> r = global().write_fmt(args);
  if (r.is_err()) print_failed(label, r.error());
}

}  // namespace

namespace detail {
// Locks standard output and writes the request, as Stdout::write_fmt does.
Result<void> print_to_stdout(fmt::Arguments args);
}  // namespace detail

void _print(fmt::Arguments args) {
  if (print_to_buffer_if_capture_used(args)) return;
  Result<void> r = detail::print_to_stdout(args);
  if (ORVA_UNLIKELY(r.is_err())) print_failed("stdout", r.error());
}
void _eprint(fmt::Arguments args) { print_to(args, &stderr, "stderr"); }

void attempt_print_to_stderr(fmt::Arguments args) {
  if (print_to_buffer_if_capture_used(args)) return;
  (void)stderr().write_fmt(args);
}

// --- capture sinks -------------------------------------------------------

OutputCapture OutputCapture::new_() {
  auto* b = static_cast<CaptureBuffer*>(
      boxed::box_new_uninit({sizeof(CaptureBuffer), alignof(CaptureBuffer)}));
  new (&b->strong) std::atomic<usize>(1);
  new (&b->weak) std::atomic<usize>(1);
  new (&b->data) sync::Mutex<vec::Vec<u8>>();
  return OutputCapture(b);
}

void OutputCapture::release(CaptureBuffer* p) {
  if (p->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  p->data.~Mutex();
  alloc::dealloc(p, {sizeof(CaptureBuffer), alignof(CaptureBuffer)});
}

string::String OutputCapture::contents() const {
  auto guard = buffer().lock().into_inner();
  return string::String::from_utf8_lossy_owned(vec::Vec<u8>::from_slice(guard->as_slice()));
}

::orva::Result<Option<OutputCapture>, thread::local::AccessError> try_set_output_capture(
    Option<OutputCapture> sink) {
  // Installing none in a process that never captured touches no
  // thread-local storage at all.
  if (sink.is_none() && !CAPTURE_EVER_SET.load(std::memory_order_relaxed))
    return Option<OutputCapture>();
  CAPTURE_EVER_SET.store(true, std::memory_order_relaxed);
  auto slot = CAPTURE_SLOT.try_get();
  if (slot.is_err()) return Err{thread::local::AccessError{}};
  Option<OutputCapture> previous = std::move(*slot.value());
  *slot.value() = std::move(sink);
  return previous;
}

Option<OutputCapture> set_output_capture(Option<OutputCapture> sink) {
  auto r = try_set_output_capture(std::move(sink));
  if (r.is_err()) thread::local::panic_access_error(ORVA_LOCATION());
  return r.take_value();
}

}  // namespace orva::io::stdio
