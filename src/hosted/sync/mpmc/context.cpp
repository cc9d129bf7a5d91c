/*
 * Allocates the counted record behind a Context and tears it down in two steps, first the thread
 * handle and then the memory.
 */
#include <orva/alloc.hpp>
#include <orva/sync/mpmc/context.hpp>
#include <orva/thread/current.hpp>

namespace orva::sync::mpmc::waker::current_thread_id {
constinit thread_local u8 DUMMY = 0;
}

namespace orva::sync::mpmc::context {

namespace {
constexpr alloc::Layout LAYOUT{sizeof(ContextRecord), alignof(ContextRecord)};
}

Context Context::new_() {
  thread::thread::Thread t = thread::current::current_or_unnamed();
  void* mem = __zelkc::__zelk_alloc(LAYOUT.size, LAYOUT.align);
  if (mem == nullptr) {
    t.drop();
    alloc::handle_alloc_error(LAYOUT);
  }
  auto* r = static_cast<ContextRecord*>(mem);
  // The memory is raw, so the atomics are constructed in place before use.
  new (&r->strong) std::atomic<usize>(1);
  new (&r->weak) std::atomic<usize>(1);
  new (&r->inner.select) std::atomic<usize>(select::Selected::waiting().value);
  new (&r->inner.packet) std::atomic<void*>(nullptr);
  r->inner.thread = t;
  r->inner.thread_id = waker::thread_id();
  return Context(r);
}

void Context::drop_slow(ContextRecord* r) {
  r->inner.thread.drop();
  // The initial weak count is given up here; the storage stays until the last weak count goes.
  if (r->weak.fetch_sub(1, std::memory_order_acq_rel) == 1)
    __zelkc::__zelk_dealloc(r, LAYOUT.size, LAYOUT.align);
}

}  // namespace orva::sync::mpmc::context
