// The native thread: a POSIX thread created with the library's stack-size
// rules and started in the library's start routine.
#pragma once

#include <pthread.h>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/thread/lifecycle.hpp>

namespace orva::sys::thread::unix {

// Owns a joinable thread. Destroying it detaches the thread; `join` consumes
// it. The binary form is the bare `pthread_t`; 0, which the C library never
// hands out for a thread, marks an object whose thread was given up.
class Thread {
 public:
  // Starts a thread running `init`'s callable with a stack of at least
  // `stack` bytes (never below the C library's minimum for a thread, which
  // includes its static thread-local storage). Takes `init` over: on failure
  // it is destroyed and the callable never runs. A size the C library
  // rejects even after rounding up to whole pages is "invalid stack size".
  ORVA_EXPORT static ::orva::io::Result<Thread> new_(usize stack,
                                                     ::orva::thread::lifecycle::ThreadInit* init);

  // Waits for the thread to end. Panics "failed to join thread: " and the
  // error when pthread_join fails.
  ORVA_EXPORT void join() &&;

  Thread(Thread&& o) noexcept : native_(o.native_) { o.native_ = 0; }
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  ~Thread() {
    if (native_ != 0) detach(native_);
  }

  pthread_t id() const { return native_; }
  // Gives up ownership; the thread is neither joined nor detached.
  pthread_t into_id() && {
    pthread_t t = native_;
    native_ = 0;
    return t;
  }
  static Thread from_id(pthread_t native) { return Thread(native); }

 private:
  explicit Thread(pthread_t native) : native_(native) {}
  // pthread_detach, result ignored.
  ORVA_EXPORT static void detach(pthread_t native);

  pthread_t native_;
};
static_assert(sizeof(Thread) == sizeof(pthread_t));

}  // namespace orva::sys::thread::unix
