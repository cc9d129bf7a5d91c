// The shared handle of a thread: a reference-counted record with the thread's
// identity, optional name and parking word.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/raw_vec.hpp>
#include <orva/rt.hpp>
#include <orva/support/option.hpp>
#include <orva/string.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/sync/thread_parking/futex.hpp>
#include <orva/thread/id.hpp>
#include <orva/time.hpp>

namespace orva::thread::thread::thread_name_string {

// A growable string's storage handed over by value (capacity, pointer,
// length; the global allocator's memory): how a name crosses the ABI.
struct OwnedBytes {
  raw_vec::RawVecInner buf;
  usize len;

  static OwnedBytes from(string::String&& s) {
    vec::Vec<u8> v = s.into_bytes();
    u8* ptr;
    usize len, cap;
    v.into_raw_parts(ptr, len, cap);
    return OwnedBytes{raw_vec::RawVecInner{cap, ptr}, len};
  }
};
static_assert(sizeof(OwnedBytes) == 24);

// An owned name without interior NUL, stored with its terminating NUL in a
// buffer of exactly `len` bytes from the global allocator.
struct ThreadNameString {
  u8* ptr;
  usize len;  // including the NUL

  // Consumes `s`. Panics "thread name may not contain interior null bytes: "
  // followed by the NulError when `s` holds a 0 byte.
  ORVA_EXPORT static ThreadNameString from(OwnedBytes s);
  static ThreadNameString from(string::String&& s) {
    return from(OwnedBytes::from(static_cast<string::String&&>(s)));
  }

  Str as_str() const { return Str(reinterpret_cast<const char*>(ptr), len - 1); }
  const char* as_c_str() const { return reinterpret_cast<const char*>(ptr); }
};
static_assert(sizeof(ThreadNameString) == 16);

}  // namespace orva::thread::thread::thread_name_string

namespace orva::thread::thread {

using thread_name_string::OwnedBytes;
using thread_name_string::ThreadNameString;

// The payload. `name.ptr` null means no name. `id` and `name` never change
// after creation; `parker` belongs to parking.
struct Inner {
  id::ThreadId id;
  ThreadNameString name;
  sys::sync::thread_parking::futex::Parker parker;
};
static_assert(offsetof(Inner, id) == 0 && offsetof(Inner, name) == 8 &&
              offsetof(Inner, parker) == 24);
static_assert(sizeof(Inner) == 32);

// The shared record: counts first, payload after them.
struct ThreadRecord {
  std::atomic<usize> strong;
  std::atomic<usize> weak;
  Inner data;
};
static_assert(offsetof(ThreadRecord, data) == 16 && sizeof(ThreadRecord) == 48);

// One strong reference. A plain word, as compiled code holds it: copying the
// C++ value does not count, `clone` and `drop` do.
class Thread {
 public:
  // A handle with strong and weak count 1. Consumes the name, which may panic
  // (interior NUL) before anything is allocated.
  ORVA_EXPORT static Thread new_(id::ThreadId id, Option<OwnedBytes> name);
  static Thread new_(id::ThreadId id, NoneT) { return new_(id, Option<OwnedBytes>()); }
  static Thread new_(id::ThreadId id, string::String&& name) {
    return new_(id, Option<OwnedBytes>(OwnedBytes::from(static_cast<string::String&&>(name))));
  }
  static Thread new_(id::ThreadId id, Option<string::String>&& name) {
    if (name.is_none()) return new_(id, Option<OwnedBytes>());
    return new_(id, static_cast<string::String&&>(*name));
  }

  static Thread from_record(ThreadRecord* r) { return Thread(r); }
  // The payload address, as the inline conversion to a raw pointer yields.
  const Inner* as_raw() const { return &rec_->data; }
  static Thread from_raw(const Inner* payload) {
    return Thread(reinterpret_cast<ThreadRecord*>(reinterpret_cast<usize>(payload) -
                                                  offsetof(ThreadRecord, data)));
  }

  // A new strong reference; a count that no longer fits a signed word traps.
  ORVA_INLINE Thread clone() const {
    usize old = rec_->strong.fetch_add(1, std::memory_order_relaxed);
    if (ORVA_UNLIKELY(static_cast<isize>(old + 1) <= 0)) __builtin_trap();
    return *this;
  }
  // Releases this reference; the last one destroys the name and the record.
  ORVA_INLINE void drop() {
    // acq_rel: the last owner must see every other owner's writes before it
    // frees; on x86-64 it is the same locked subtraction as release.
    if (rec_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) drop_slow(rec_);
  }

  id::ThreadId id() const { return rec_->data.id; }
  // The name without its NUL; the unnamed main thread is "main".
  Option<Str> name() const {
    const Inner& in = rec_->data;
    if (in.name.ptr != nullptr) return in.name.as_str();
    if (rt::MAIN_THREAD_ID != 0 && rt::MAIN_THREAD_ID == in.id.value) return Str("main");
    return None;
  }
  // The stored name as a C string, when the thread was given one.
  const char* cname() const { return rec_->data.name.ptr ? rec_->data.name.as_c_str() : nullptr; }
  sys::sync::thread_parking::futex::Parker& parker() const { return rec_->data.parker; }

  // Parking on the handle's own word; only the thread this handle names may
  // park. `park` returns once an unpark token was consumed (a token left
  // before the park counts); `park_timeout` also returns on the time-out or
  // spuriously.
  ORVA_EXPORT void park() const;
  ORVA_EXPORT void park_timeout(::orva::time::Duration timeout) const;
  // Leaves the token for the thread's next park, waking it if it sleeps.
  ORVA_INLINE void unpark() const { rec_->data.parker.unpark(); }
  ThreadRecord* record() const { return rec_; }
  friend bool operator==(Thread a, Thread b) { return a.rec_ == b.rec_; }

 private:
  explicit Thread(ThreadRecord* r) : rec_(r) {}
  ORVA_EXPORT ORVA_NOINLINE static void drop_slow(ThreadRecord* r);

  ThreadRecord* rec_;
};
static_assert(sizeof(Thread) == 8 && std::is_trivially_copyable_v<Thread>);

// Owns one strong reference for C++ code: released on scope exit, unwinding
// included.
class ThreadGuard {
 public:
  explicit ThreadGuard(Thread t) : t_(t), held_(true) {}
  ~ThreadGuard() {
    if (held_) t_.drop();
  }
  ThreadGuard(const ThreadGuard&) = delete;
  ThreadGuard& operator=(const ThreadGuard&) = delete;
  const Thread& get() const { return t_; }
  const Thread* operator->() const { return &t_; }
  // Gives the reference back to the caller.
  Thread release() {
    held_ = false;
    return t_;
  }

 private:
  Thread t_;
  bool held_;
};

}  // namespace orva::thread::thread

namespace orva::fmt {
// Thread { id: ThreadId(1), name: Some("main"), .. }
template <>
struct Debug<thread::thread::Thread> {
  ORVA_EXPORT static Result fmt(const thread::thread::Thread& t, Formatter& f);
};
}  // namespace orva::fmt
