// A value computed on first access, for one thread. While the initialiser
// runs the cell counts as poisoned, so an initialiser that unwinds leaves it
// poisoned for good.
// Layer: freestanding
#pragma once

#include <new>
#include <utility>

#include <source_location>

#include <orva/config.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::cell::lazy {

template <typename T, typename F = T (*)()>
class LazyCell {
 public:
  constexpr explicit LazyCell(F f) : state_(State::Uninit), init_(std::move(f)) {}
  LazyCell(const LazyCell&) = delete;
  LazyCell& operator=(const LazyCell&) = delete;
  ~LazyCell() {
    if (state_ == State::Init)
      value_.~T();
    else if (state_ == State::Uninit)
      init_.~F();
  }

  // A poisoned cell panics at the caller's location.
  const T& force(std::source_location where = std::source_location::current()) {
    if (ORVA_LIKELY(state_ == State::Init)) return value_;
    if (state_ == State::Poisoned)
      panic_poisoned(
          panic::Location{Str::from_cstr(where.file_name()), where.line(), where.column()});
    F f(std::move(init_));
    init_.~F();
    state_ = State::Poisoned;
    T v = std::move(f)();
    new (&value_) T(std::move(v));
    state_ = State::Init;
    return value_;
  }
  const T& operator*() { return force(); }
  const T* operator->() { return &force(); }

  bool is_poisoned() const { return state_ == State::Poisoned; }

 private:
  enum class State : u8 { Uninit, Init, Poisoned };
  State state_;
  union {
    F init_;
    T value_;
  };
};

}  // namespace orva::cell::lazy

namespace orva::cell {
using lazy::LazyCell;
}
