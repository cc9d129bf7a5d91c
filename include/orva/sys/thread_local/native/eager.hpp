// A thread-local slot whose value needs destruction. Declare it as
//   thread_local Storage<T> SLOT;                     (value T{})
//   thread_local Storage<T, decltype([] { return T(...); })> SLOT;
// The first access on a thread registers the slot's destructor; after that
// destructor ran every access fails. The slot itself is trivially
// destructible and constant-initialised, so the compiler registers nothing of
// its own: the value is made at the first access, from the initialiser.
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/thread_local/destructors.hpp>
#include <orva/thread/local.hpp>

namespace orva::sys::thread_local_::native::eager {

enum class State : u8 {
  Initial = 0,    // value holds its initial value; no destructor registered
  Alive = 1,      // destructor registered
  Destroyed = 2,  // destructor ran or is running; the value is gone
};

template <typename T>
struct DefaultInit {
  T operator()() const { return T{}; }
};

template <typename T, typename Init = DefaultInit<T>>
class Storage {
 public:
  constexpr Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  State state() const { return state_; }

  // The checked accessor.
  Result<T*, ::orva::thread::local::AccessError> try_get() {
    if (ORVA_LIKELY(state_ == State::Alive)) return value();
    return initialize();
  }

  // The plain accessor: panics at the caller's location after destruction.
  T& get(std::source_location where = std::source_location::current()) {
    if (ORVA_LIKELY(state_ == State::Alive)) return *value();
    auto r = initialize();
    if (r.is_err()) {
      const panic::Location loc{Str::from_cstr(where.file_name()), where.line(), where.column()};
      ::orva::thread::local::panic_access_error(loc);
    }
    return *r.value();
  }

  // Registered destructor (C calling convention, takes the slot address).
  static void destroy(void* slot) {
    auto* s = static_cast<Storage*>(slot);
    s->state_ = State::Destroyed;
    abort_on_dtor_unwind::run_guarded([s] { s->value()->~T(); });
  }

 private:
  T* value() { return std::launder(reinterpret_cast<T*>(bytes_)); }

  ORVA_NOINLINE Result<T*, ::orva::thread::local::AccessError> initialize() {
    if (state_ == State::Destroyed) return Err{::orva::thread::local::AccessError{}};
    new (bytes_) T(Init{}());
    destructors::linux_like::register_(this, &Storage::destroy);
    state_ = State::Alive;
    return value();
  }

  alignas(T) unsigned char bytes_[sizeof(T)] = {};
  State state_ = State::Initial;
};

}  // namespace orva::sys::thread_local_::native::eager
