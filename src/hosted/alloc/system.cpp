// The system allocator behind the exported shims, and the allocation-failure
// path.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <orva/alloc.hpp>
#include <orva/fmt/args.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/sys/backtrace.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/panicking/hook.hpp"
#include "hosted/sys/backtrace/lock.hpp"
#include "hosted/sys/backtrace/print.hpp"

namespace {

using orva::usize;

// malloc alone suffices when its own alignment (16) covers the request and the
// request is not smaller than its alignment.
inline bool small(usize align, usize size) {
  // Both tests matter. A request for 24 bytes at alignment 8 passes, while 8 bytes at alignment 16
  // fails the second one, because malloc may align a block only as far as its size calls for.
  return align <= orva::alloc::MALLOC_GUARANTEED_ALIGN && align <= size;
}

inline void* aligned_alloc_raw(usize size, usize align) {
  void* p = nullptr;
  // posix_memalign rejects alignments below the size of a pointer, so a request for alignment 4 is
  // raised to 8 on a 64-bit target. It reports failure through its return value, not through p.
  if (::posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size) != 0)
    return nullptr;
  return p;
}

}  // namespace

extern "C" {

// Blocks from either branch can be given to free, which is why deallocation needs neither the size
// nor the alignment.
void* __zelkc::__zdl_alloc(usize size, usize align) {
  return small(align, size) ? ::malloc(size) : aligned_alloc_raw(size, align);
}

void* __zelkc::__zdl_alloc_zeroed(usize size, usize align) {
  if (small(align, size)) return ::calloc(size, 1);
  void* p = aligned_alloc_raw(size, align);
  // A failed allocation must reach the caller as null, so the clearing is skipped for it.
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void* __zelkc::__zdl_realloc(void* ptr, usize old_size, usize align, usize new_size) {
  // Only the new size decides the path. The old block may have come from posix_memalign, which
  // realloc accepts as well.
  if (small(align, new_size)) return ::realloc(ptr, new_size);
  void* p = aligned_alloc_raw(new_size, align);
  // On failure the old block is neither freed nor changed and still belongs to the caller, just as
  // with realloc.
  if (p == nullptr) return nullptr;
  // The smaller size bounds the copy: shrinking from 100 to 40 bytes copies 40, growing from 40 to
  // 100 also copies 40.
  std::memcpy(p, ptr, old_size < new_size ? old_size : new_size);
  ::free(ptr);
  return p;
}

void __zelkc::__zdl_dealloc(void* ptr, usize, usize) { ::free(ptr); }

void __zelkc::__zdl_alloc_error_handler(usize size, usize) {
  orva::panicking::panic_nounwind_fmt(
      ORVA_FORMAT_ARGS("memory allocation of {} bytes failed", size), false, ORVA_LOCATION());
}

void* __zelkc::__zelk_alloc(usize size, usize align) { return __zelkc::__zdl_alloc(size, align); }
void __zelkc::__zelk_dealloc(void* ptr, usize size, usize align) {
  __zelkc::__zdl_dealloc(ptr, size, align);
}
void* __zelkc::__zelk_realloc(void* ptr, usize old_size, usize align, usize new_size) {
  return __zelkc::__zdl_realloc(ptr, old_size, align, new_size);
}
void* __zelkc::__zelk_alloc_zeroed(usize size, usize align) {
  return __zelkc::__zdl_alloc_zeroed(size, align);
}
// Rebuilds the layout that handle_alloc_error split into two plain arguments, then enters the path
// that runs the hook and aborts.
void __zelkc::__zelk_alloc_error_handler(usize size, usize align) {
  orva::alloc::zelk_oom({size, align});
}
void __zelkc::__zelk_no_alloc_shim_is_unstable_v2() {}

}  // extern "C"

namespace orva::alloc {

// Null stands for the default hook. This is a plain pointer, so it must be read and written
// through the atomic builtins.
AllocErrorHook HOOK = nullptr;

namespace {
std::atomic<bool> ALLOC_FAILURE_SEEN{false};
}

// The release store pairs with the acquire load in zelk_oom, so whatever the installing thread
// wrote beforehand is visible to the hook. Passing null brings the default back.
void set_alloc_error_hook(AllocErrorHook hook) { __atomic_store_n(&HOOK, hook, __ATOMIC_RELEASE); }

void default_alloc_error_hook(Layout layout) {
  // The exchange lets exactly one caller see false, even when several threads fail at once.
  // Printing a backtrace can itself allocate, and a failure there comes back here and stops after
  // the short message.
  if (ALLOC_FAILURE_SEEN.exchange(true)) {
    rt::raw_stderr_write("memory allocation of ");
    rt::raw_stderr_write_u64(layout.size);
    rt::raw_stderr_write(
        " bytes failed\nskipping backtrace printing to avoid potential recursion\n");
    return;
  }
  rt::raw_stderr_write("memory allocation of ");
  rt::raw_stderr_write_u64(layout.size);
  rt::raw_stderr_write(" bytes failed\n");
  // The guard lives until the function returns, so the lock also covers the printing below.
  sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
  // Out of memory inside a capture or a resolution on this thread.
  if (guard.reentered()) {
    rt::raw_stderr_write("skipping backtrace printing to avoid potential recursion\n");
    return;
  }
  Option<panic::BacktraceStyle> style = panic::get_backtrace_style();
  // An unsupported style prints nothing.
  if (style.is_none()) return;
  panicking::RawStderr err;
  switch (*style) {
    case panic::BacktraceStyle::Short:
      (void)fmt::write(fmt::Write::of(err), fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{
                                                sys::backtrace::PrintFmt::Short}));
      break;
    case panic::BacktraceStyle::Full:
      (void)fmt::write(
          fmt::Write::of(err),
          fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{sys::backtrace::PrintFmt::Full}));
      break;
    case panic::BacktraceStyle::Off:
      rt::raw_stderr_write(
          "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
      break;
  }
}

void zelk_oom(Layout layout) {
  // Inside the end marker, so that a short backtrace printed by the hook
  // leaves out the out-of-memory machinery.
  sys::backtrace::__zelk_end_short_backtrace(
      [](void* l) {
        // Read once into a local, so the null test and the call use the same value even if another
        // thread swaps the hook in between.
        AllocErrorHook hook = __atomic_load_n(&HOOK, __ATOMIC_ACQUIRE);
        (hook != nullptr ? hook : &default_alloc_error_hook)(*static_cast<Layout*>(l));
      },
      &layout);
  // Reached whenever the hook returns, so a hook cannot resume the failed allocation by returning.
  process::abort();
}

void handle_alloc_error(Layout layout) {
  __zelkc::__zelk_alloc_error_handler(layout.size, layout.align);
}

}  // namespace orva::alloc
