/*
 * Hands out process-wide unique thread ids from an atomic counter, stores the calling thread's own
 * id and formats ids for debugging.
 */
#include <atomic>

#include <orva/panicking.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/thread/id.hpp>

namespace orva::thread::current::id {
constinit thread_local u64 ID = 0;
}

namespace orva::thread::id {

namespace {
std::atomic<u64> COUNTER{0};

ORVA_NORETURN ORVA_COLD void exhausted() {
  panicking::panic("failed to generate unique thread ID: bitspace exhausted", ORVA_LOCATION());
}
}  // namespace

ThreadId ThreadId::new_() {
  u64 last = COUNTER.load(std::memory_order_relaxed);
  for (;;) {
    // The first id is 1, which leaves 0 to mean none set; testing before the add keeps the counter
    // from wrapping.
    if (last == UINT64_MAX) exhausted();
    if (COUNTER.compare_exchange_weak(last, last + 1, std::memory_order_relaxed))
      return ThreadId{last + 1};
  }
}

}  // namespace orva::thread::id

namespace orva::fmt {

Result Debug<thread::id::ThreadId>::fmt(const thread::id::ThreadId& id, Formatter& f) {
  return f.debug_tuple_field1_finish("ThreadId", DynDebug::of(id.value));
}

}  // namespace orva::fmt
