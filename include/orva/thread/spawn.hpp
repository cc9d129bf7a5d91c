// Spawning threads from C++: the front end that compiled programs carry as
// templated code. `spawn(f)` runs `f` on a new thread and returns a handle
// whose `join` gives f's result or the payload of its panic; `scope(f)` lets
// `f` spawn threads that may borrow from the caller, and returns only once
// all of them have ended.
//
//   auto h = orva::thread::spawn([] { return 6 * 7; });
//   auto r = std::move(h).join();         // r.value() == 42
//
//   orva::thread::scope([&](orva::thread::Scope& s) {
//     s.spawn([&] { counter.fetch_add(1); });
//   });
#pragma once

#include <atomic>
#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/any.hpp>
#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/thread/unix.hpp>
#include <orva/thread/builder.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/functions.hpp>
#include <orva/thread/id.hpp>
#include <orva/thread/lifecycle.hpp>
#include <orva/thread/scoped.hpp>
#include <orva/thread/spawnhook.hpp>
#include <orva/thread/thread.hpp>

namespace orva::thread {

// The result of a thread function that returns nothing.
struct Unit {
  friend constexpr bool operator==(Unit, Unit) { return true; }
};

// The stack size of threads spawned without an explicit one.
inline constexpr usize DEFAULT_MIN_STACK_SIZE = 2 * 1024 * 1024;

namespace detail {

inline usize default_stack_size() {
  usize v = lifecycle::spawn_unchecked::MIN.load(std::memory_order_relaxed);
  if (ORVA_LIKELY(v != 0)) return v;
  v = DEFAULT_MIN_STACK_SIZE;
  lifecycle::spawn_unchecked::MIN.store(v, std::memory_order_relaxed);
  return v;
}

// Shared scope data: the owner and every packet of a scoped thread hold a
// reference, so a finishing thread may still wake the owner after the owner
// saw the count reach 0.
struct ScopeRecord {
  std::atomic<usize> strong;
  scoped::ScopeData data;

  static constexpr alloc::Layout layout() {
    return alloc::Layout{sizeof(ScopeRecord), alignof(ScopeRecord)};
  }
  static ScopeRecord* make(thread::Thread owner) {
    return new (boxed::box_new_uninit(layout())) ScopeRecord{{1}, {{0}, {false}, owner}};
  }
  ScopeRecord* share() {
    strong.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release() {
    if (strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    thread::ThreadGuard owner(data.main_thread);
    alloc::dealloc(this, layout());
  }
};

// Where a thread leaves its result, shared by the thread and its join handle.
// The last reference destroys the result and, for a scoped thread, reports
// the end to the scope: a panic nobody took out with `join` marks the scope.
template <typename T>
struct Packet {
  std::atomic<usize> refs;
  ScopeRecord* scope;
  u8 state;  // 0 empty, 1 value, 2 panic payload
  union {
    T value;
    any::BoxAny payload;
  };

  static constexpr alloc::Layout layout() { return alloc::Layout{sizeof(Packet), alignof(Packet)}; }
  static Packet* make(ScopeRecord* scope) { return boxed::box_new<Packet>(scope); }
  explicit Packet(ScopeRecord* s) : refs(2), scope(s), state(0) {}
  ~Packet() {}

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    struct Finish {
      Packet* p;
      bool unhandled;
      ~Finish() {
        ScopeRecord* s = p->scope;
        alloc::dealloc(p, layout());
        if (s != nullptr) {
          s->data.decrement_num_running_threads(unhandled);
          s->release();
        }
      }
    } finish{this, state == 2};
    u8 st = state;
    state = 0;
    if (st == 1) value.~T();
    if (st == 2) payload.destroy();
  }
};

// Keeps the user's function in place so it can be destroyed right after its
// call, inside the thread's catch, before the result is published.
template <typename F>
struct Held {
  alignas(F) unsigned char buf[sizeof(F)];
  bool live;

  explicit Held(F&& f) : live(true) { new (buf) F(std::move(f)); }
  Held(Held&& o) noexcept : live(o.live) {
    if (live) new (buf) F(std::move(*o.get()));
    o.reset();
  }
  ~Held() { reset(); }
  F* get() { return std::launder(reinterpret_cast<F*>(buf)); }
  void reset() {
    if (live) {
      live = false;
      get()->~F();
    }
  }
};

// The start callable of a spawned thread.
template <typename F, typename T>
struct Start {
  Held<F> f;
  Packet<T>* packet;
  spawnhook::ChildSpawnHooks hooks;
  Option<io::stdio::OutputCapture> capture;

  Start(F&& fn, Packet<T>* p, spawnhook::ChildSpawnHooks&& h, Option<io::stdio::OutputCapture>&& c)
      : f(std::move(fn)), packet(p), hooks(std::move(h)), capture(std::move(c)) {}
  Start(Start&& o) noexcept
      : f(std::move(o.f)),
        packet(o.packet),
        hooks(std::move(o.hooks)),
        capture(std::move(o.capture)) {
    o.packet = nullptr;
  }
  // Destroyed uncalled when the thread could not be created.
  ~Start() {
    if (packet != nullptr) packet->release();
  }

  void operator()() {
    if (capture.is_some()) (void)io::stdio::try_set_output_capture(std::move(capture));
    auto r = panic::catch_unwind([this]() -> T {
      std::move(hooks).run();
      struct Done {
        Held<F>* f;
        ~Done() { f->reset(); }
      } done{&f};
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        (*f.get())();
        return Unit{};
      } else {
        return (*f.get())();
      }
    });
    Packet<T>* p = packet;
    packet = nullptr;
    if (r.is_ok()) {
      new (&p->value) T(r.take_value());
      p->state = 1;
    } else {
      new (&p->payload) any::BoxAny(r.take_error());
      p->state = 2;
    }
    p->release();
  }
};

}  // namespace detail

// Owns a spawned thread. Dropping it detaches the thread; `join` waits for
// it. The handle of a scoped thread must not outlive its scope's body.
template <typename T>
class JoinHandle {
 public:
  JoinHandle(sys::thread::unix::Thread&& native, thread::Thread t, detail::Packet<T>* p)
      : native_(std::move(native)), thread_(t), packet_(p) {}
  JoinHandle(JoinHandle&& o) noexcept
      : native_(std::move(o.native_)), thread_(o.thread_), packet_(o.packet_) {
    o.packet_ = nullptr;
  }
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  JoinHandle& operator=(JoinHandle&&) = delete;
  ~JoinHandle() {
    if (packet_ != nullptr) {
      packet_->release();
      thread_.drop();
    }
  }

  // The thread's result, or the payload its panic carried (the caller owns
  // it: destroy() it or resume_unwind it).
  Result<T, any::BoxAny> join() && {
    std::move(native_).join();
    detail::Packet<T>* p = packet_;
    packet_ = nullptr;
    thread::ThreadGuard t(thread_);
    struct Release {
      detail::Packet<T>* p;
      ~Release() { p->release(); }
    } release{p};
    // The thread has ended, so it released its reference and the result is
    // in place.
    u8 st = p->state;
    p->state = 0;
    if (st == 1) {
      Result<T, any::BoxAny> r(std::move(p->value));
      p->value.~T();
      return r;
    }
    return Err{p->payload};
  }

  const thread::Thread& thread() const { return thread_; }
  // True once the thread's function has finished and its result is stored.
  bool is_finished() const { return packet_->refs.load(std::memory_order_acquire) == 1; }
  pthread_t as_pthread_t() const { return native_.id(); }

 private:
  sys::thread::unix::Thread native_;
  thread::Thread thread_;
  detail::Packet<T>* packet_;
};

namespace detail {

// "failed to spawn thread: {:?}" at the caller's location.
ORVA_NORETURN ORVA_COLD ORVA_NOINLINE inline void spawn_failed(io::Error e,
                                                               std::source_location where) {
  const panic::Location loc{Str::from_cstr(where.file_name()), where.line(), where.column()};
  result::unwrap_failed("failed to spawn thread", fmt::DynDebug::of(e), loc);
}

// The calling thread's output capture, which the new thread prints into as
// well. Processes that never capture pay one relaxed load.
inline Option<io::stdio::OutputCapture> inherited_capture() {
  if (!io::stdio::CAPTURE_EVER_SET.load(std::memory_order_relaxed)) return None;
  auto taken = io::stdio::try_set_output_capture(None);
  if (taken.is_err() || taken.value().is_none()) return None;
  Option<io::stdio::OutputCapture> mine(*taken.value());
  (void)io::stdio::try_set_output_capture(std::move(mine));
  return std::move(taken.value());
}

template <typename F>
io::Result<JoinHandle<ResultOf<F>>> spawn_unchecked(builder::Builder&& b, F f, ScopeRecord* scope) {
  using T = ResultOf<F>;
  usize stack = b.get_stack_size().is_some() ? *b.get_stack_size() : default_stack_size();
  Option<string::String> name = b.take_name();
  thread::ThreadGuard mine(
      thread::Thread::new_(id::ThreadId::new_(), static_cast<Option<string::String>&&>(name)));

  spawnhook::ChildSpawnHooks hooks;
  if (!b.hooks_suppressed()) hooks = spawnhook::run_spawn_hooks(mine.get());

  if (scope != nullptr) scope->data.increment_num_running_threads();
  Packet<T>* packet = Packet<T>::make(scope != nullptr ? scope->share() : nullptr);
  struct PacketRef {
    Packet<T>* p;
    ~PacketRef() {
      if (p != nullptr) p->release();
    }
  } my_packet{packet};

  lifecycle::BoxFnOnce start = lifecycle::BoxFnOnce::make(
      Start<F, T>(std::move(f), packet, std::move(hooks), inherited_capture()));
  lifecycle::ThreadInit* init = lifecycle::ThreadInit::make(mine->clone(), start);
  io::Result<sys::thread::unix::Thread> native = sys::thread::unix::Thread::new_(stack, init);
  if (native.is_err()) return Err{native.take_error()};
  my_packet.p = nullptr;
  return JoinHandle<T>(native.take_value(), mine.release(), packet);
}

}  // namespace detail

template <typename F>
io::Result<JoinHandle<detail::ResultOf<F>>> builder::Builder::spawn(F f) && {
  return detail::spawn_unchecked(static_cast<Builder&&>(*this), std::move(f), nullptr);
}

// Spawns with the default settings; a failure to create the thread panics
// "failed to spawn thread: " and the error.
template <typename F>
JoinHandle<detail::ResultOf<F>> spawn(
    F f, std::source_location where = std::source_location::current()) {
  auto r = detail::spawn_unchecked(builder::Builder::new_(), std::move(f), nullptr);
  if (r.is_err()) detail::spawn_failed(r.take_error(), where);
  return r.take_value();
}

class Scope;
template <typename F>
auto scope(F f, std::source_location where = std::source_location::current())
    -> std::invoke_result_t<F&, Scope&>;

// What a scope's body receives: spawns threads that all end before `scope`
// returns.
class Scope {
 public:
  template <typename F>
  JoinHandle<detail::ResultOf<F>> spawn(
      F f, std::source_location where = std::source_location::current()) {
    auto r = spawn_with(builder::Builder::new_(), std::move(f));
    if (r.is_err()) detail::spawn_failed(r.take_error(), where);
    return r.take_value();
  }
  template <typename F>
  io::Result<JoinHandle<detail::ResultOf<F>>> spawn_with(builder::Builder&& b, F f) {
    return detail::spawn_unchecked(static_cast<builder::Builder&&>(b), std::move(f), rec_);
  }
  scoped::Scope as_scope() const { return scoped::Scope{&rec_->data}; }

 private:
  template <typename F>
  friend auto scope(F f, std::source_location where) -> std::invoke_result_t<F&, Scope&>;
  explicit Scope(detail::ScopeRecord* r) : rec_(r) {}
  detail::ScopeRecord* rec_;
};

// Runs `f(scope)` and waits for every thread it spawned. A panic of `f` is
// resumed after the wait; otherwise, if a scoped thread panicked and nobody
// joined it, "a scoped thread panicked".
template <typename F>
auto scope(F f, std::source_location where) -> std::invoke_result_t<F&, Scope&> {
  using R = std::invoke_result_t<F&, Scope&>;
  detail::ScopeRecord* rec = detail::ScopeRecord::make(current::current());
  struct Release {
    detail::ScopeRecord* r;
    ~Release() { r->release(); }
  } release{rec};
  Scope s(rec);
  auto r = panic::catch_unwind([&]() -> std::conditional_t<std::is_void_v<R>, Unit, R> {
    if constexpr (std::is_void_v<R>) {
      f(s);
      return Unit{};
    } else {
      return f(s);
    }
  });
  while (rec->data.num_running_threads.load(std::memory_order_acquire) != 0) functions::park();
  if (r.is_err()) panic::resume_unwind(r.take_error());
  if (rec->data.a_thread_panicked.load(std::memory_order_relaxed)) {
    const panic::Location loc{Str::from_cstr(where.file_name()), where.line(), where.column()};
    scoped::scoped_thread_panicked(loc);
  }
  if constexpr (!std::is_void_v<R>) return r.take_value();
}

}  // namespace orva::thread
