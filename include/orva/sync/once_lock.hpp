// A cell written at most once, safe to race on. The slot holds a value
// exactly when the once is complete. A failing initialiser poisons the run,
// and because initialisation always proceeds over poison, the next access
// simply tries again.
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sync/once.hpp>

namespace orva::sync::once_lock {

template <typename T>
class OnceLock {
 public:
  constexpr OnceLock() {}
  OnceLock(const OnceLock&) = delete;
  OnceLock& operator=(const OnceLock&) = delete;
  ~OnceLock() {
    if (once_.is_completed()) value_.~T();
  }

  // The value, or null while the cell is empty.
  T* get() { return once_.is_completed() ? &value_ : nullptr; }
  const T* get() const { return const_cast<OnceLock*>(this)->get(); }

  template <typename F>
  T& get_or_init(F&& f) {
    if (ORVA_LIKELY(once_.is_completed())) return value_;
    initialize([&](void* slot, OnceState&) { new (slot) T(std::forward<F>(f)()); });
    return value_;
  }

  // `f` returns Result<T, E>; an error leaves the cell empty and is handed
  // back, and the next access runs an initialiser again.
  template <typename F, typename R = std::invoke_result_t<F>>
  auto get_or_try_init(F&& f)
      -> Result<T*, std::remove_cvref_t<decltype(std::declval<R&>().error())>> {
    using E = std::remove_cvref_t<decltype(std::declval<R&>().error())>;
    if (ORVA_LIKELY(once_.is_completed())) return &value_;
    Option<E> failure;
    initialize([&](void* slot, OnceState& st) {
      R r = std::forward<F>(f)();
      if (r.is_ok()) {
        new (slot) T(r.take_value());
      } else {
        failure = Option<E>(r.take_error());
        st.poison();
      }
    });
    if (failure.is_some()) return Err{failure.take()};
    return &value_;
  }

  // Stores `v` if the cell is empty; false if it already held a value.
  bool set(T v) {
    bool stored = false;
    if (!once_.is_completed())
      initialize([&](void* slot, OnceState&) {
        new (slot) T(std::move(v));
        stored = true;
      });
    return stored;
  }

  // Blocks until another thread fills the cell.
  T& wait() {
    once_.wait_force();
    return value_;
  }

  // Empties the cell (exclusive access), returning the value if any.
  Option<T> take() {
    if (!once_.is_completed()) return None;
    Option<T> out(std::move(value_));
    value_.~T();
    once_.~Once();
    new (&once_) Once();
    return out;
  }

  Once& once() { return once_; }

 private:
  template <typename G>
  void initialize(G&& g) {
    once_.call_once_force([&](OnceState& st) { g(static_cast<void*>(&value_), st); });
  }

  Once once_;
  union {
    T value_;
  };
};

}  // namespace orva::sync::once_lock

namespace orva::sync {
using once_lock::OnceLock;
}
