// The per-thread wait context of the channels: a shared record that a
// blocked channel operation leaves in the channel's waker lists so that the
// other side can select it, hand over a packet and unpark the thread.
//
//   Context::with([&](const Context& cx) {
//     /* register cx with the channel, then */ cx.wait_until(deadline);
//   });
#pragma once

#include <atomic>
#include <utility>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sync/mpmc/select.hpp>
#include <orva/sync/mpmc/waker.hpp>
#include <orva/sys/thread_local/native/eager.hpp>
#include <orva/thread/thread.hpp>
#include <orva/time.hpp>

namespace orva::sync::mpmc::context {

using select::Selected;

struct Inner {
  std::atomic<usize> select;  // a Selected value
  std::atomic<void*> packet;  // what a paired operation hands over
  thread::thread::Thread thread;
  usize thread_id;  // waker::thread_id() of the creating thread
};

// Reference-counted through the global allocator: counts, then the payload.
struct ContextRecord {
  std::atomic<usize> strong;
  std::atomic<usize> weak;
  Inner inner;
};
static_assert(offsetof(ContextRecord, inner) == 16 && sizeof(ContextRecord) == 48);
static_assert(offsetof(Inner, packet) == 8 && offsetof(Inner, thread) == 16 &&
              offsetof(Inner, thread_id) == 24);

// One strong reference; copies are explicit (clone), destruction releases.
class Context {
 public:
  // A fresh context for the calling thread: its handle (or, once the
  // thread's local data is gone, a new unregistered handle with its
  // identity), selection WAITING, no packet.
  ORVA_EXPORT static Context new_();

  Context(Context&& o) noexcept : rec_(std::exchange(o.rec_, nullptr)) {}
  Context& operator=(Context&& o) noexcept {
    std::swap(rec_, o.rec_);
    return *this;
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() {
    // acq_rel rather than release plus a fence before freeing: the same
    // ordering, in a form thread sanitizers follow.
    if (rec_ != nullptr && rec_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
      drop_slow(rec_);
  }
  Context clone() const {
    rec_->strong.fetch_add(1, std::memory_order_relaxed);
    return Context(rec_);
  }

  // Makes a cached context ready for the next wait.
  void reset() const {
    rec_->inner.select.store(Selected::waiting().value, std::memory_order_release);
    rec_->inner.packet.store(nullptr, std::memory_order_release);
  }
  // Selects `s` if nothing was selected yet; otherwise the earlier choice.
  ::orva::Result<void, Selected> try_select(Selected s) const {
    usize expected = Selected::waiting().value;
    if (rec_->inner.select.compare_exchange_strong(expected, s.value, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
      return {};
    return Err{Selected{expected}};
  }
  Selected selected() const { return Selected{rec_->inner.select.load(std::memory_order_acquire)}; }
  void store_packet(void* p) const {
    if (p != nullptr) rec_->inner.packet.store(p, std::memory_order_release);
  }
  // Spins (yielding) until the paired operation stored its packet.
  void* wait_packet() const {
    for (;;) {
      void* p = rec_->inner.packet.load(std::memory_order_acquire);
      if (p != nullptr) return p;
      __builtin_ia32_pause();
    }
  }

  // Parks until something is selected or the deadline passes; a passed
  // deadline selects ABORTED unless another choice won the race.
  Selected wait_until(Option<::orva::time::Instant> deadline) const {
    for (;;) {
      Selected s = selected();
      if (!s.is_waiting()) return s;
      if (deadline.is_none()) {
        rec_->inner.thread.park();
        continue;
      }
      ::orva::time::Instant now = ::orva::time::Instant::now();
      if (now.t < deadline->t) {
        rec_->inner.thread.park_timeout(deadline->duration_since(now));
        continue;
      }
      auto r = try_select(Selected::aborted());
      return r.is_ok() ? Selected::aborted() : r.error();
    }
  }

  void unpark() const { rec_->inner.thread.unpark(); }
  usize thread_id() const { return rec_->inner.thread_id; }
  const thread::thread::Thread& thread() const { return rec_->inner.thread; }
  ContextRecord* record() const { return rec_; }

  // Runs f(const Context&) with the thread's cached context, reset for a new
  // wait. A nested use while the cached one is lent out, or a use after the
  // thread's local data is gone, gets a fresh context that is not kept.
  template <typename F>
  static decltype(auto) with(F&& f);

 private:
  explicit Context(ContextRecord* r) : rec_(r) {}
  ORVA_EXPORT ORVA_NOINLINE static void drop_slow(ContextRecord* r);

  ContextRecord* rec_;
};

namespace detail {
struct NewContext {
  Option<Context> operator()() const { return Option<Context>(Context::new_()); }
};
// The thread's context while it is not lent out; empty while a caller of
// `with` uses it. One slot per thread for every instantiation of `with`.
inline constinit thread_local sys::thread_local_::native::eager::Storage<Option<Context>,
                                                                         NewContext>
    CONTEXT;
}  // namespace detail

template <typename F>
decltype(auto) Context::with(F&& f) {
  auto slot = detail::CONTEXT.try_get();
  if (slot.is_err() || slot.value()->is_none()) {
    Context cx = new_();
    return f(static_cast<const Context&>(cx));
  }
  struct Lent {
    Context cx;
    Option<Context>* cell;
    // The slot cannot have been torn down meanwhile: that happens only at
    // thread exit.
    ~Lent() { *cell = Option<Context>(std::move(cx)); }
  };
  Lent lent{slot.value()->take(), slot.value()};
  lent.cx.reset();
  return f(static_cast<const Context&>(lent.cx));
}

}  // namespace orva::sync::mpmc::context
