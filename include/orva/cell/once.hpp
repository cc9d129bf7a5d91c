// A cell written at most once, for one thread. An initialiser that fills
// the same cell recursively is a bug: the outer write panics.
// Layer: freestanding
#pragma once

#include <new>
#include <utility>

#include <orva/config.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/option.hpp>

namespace orva::cell::once {

template <typename T>
class OnceCell {
 public:
  constexpr OnceCell() : full_(false) {}
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;
  ~OnceCell() {
    if (full_) value_.~T();
  }

  T* get() { return full_ ? &value_ : nullptr; }

  template <typename F>
  T& get_or_init(F&& f) {
    if (full_) return value_;
    T v = std::forward<F>(f)();
    if (full_) panicking::panic("reentrant init", ORVA_LOCATION());
    new (&value_) T(std::move(v));
    full_ = true;
    return value_;
  }

  // False (and `v` dropped) if the cell was already full.
  bool set(T v) {
    if (full_) return false;
    new (&value_) T(std::move(v));
    full_ = true;
    return true;
  }

  Option<T> take() {
    if (!full_) return None;
    Option<T> out(std::move(value_));
    value_.~T();
    full_ = false;
    return out;
  }

 private:
  bool full_;
  union {
    T value_;
  };
};

}  // namespace orva::cell::once

namespace orva::cell {
using once::OnceCell;
}
