// Value-or-error without exceptions. `Result<void, E>` holds only the error.
// Layer: freestanding
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>

namespace orva {

// Marks a value as the error, so Result can tell failure from success even when T and E are the
// same type.
template <typename E>
struct Err {
  E error;
};
template <typename E>
Err(E) -> Err<E>;

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  constexpr Result(const T& v) : ok_(true), value_(v) {}
  constexpr Result(T&& v) : ok_(true), value_(std::move(v)) {}
  // F may differ from E as long as E can be built from it.
  template <typename F>
  constexpr Result(Err<F> e) : ok_(false), error_(std::move(e.error)) {}
  // When both types are trivially copyable, the defaulted members apply and Result is trivially
  // copyable too. Otherwise the hand-written ones use ok_ to pick the live union member.
  static constexpr bool trivial =
      std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<E>;
  constexpr Result(const Result& o) requires trivial = default;
  constexpr Result(const Result& o) requires(!trivial) : ok_(o.ok_) {
    if (ok_)
      new (&value_) T(o.value_);
    else
      new (&error_) E(o.error_);
  }
  constexpr Result(Result&& o) noexcept requires trivial = default;
  constexpr Result(Result&& o) noexcept requires(!trivial) : ok_(o.ok_) {
    if (ok_)
      new (&value_) T(std::move(o.value_));
    else
      new (&error_) E(std::move(o.error_));
  }
  constexpr Result& operator=(const Result& o) requires trivial = default;
  constexpr Result& operator=(Result&& o) noexcept requires trivial = default;
  Result& operator=(Result&& o) noexcept requires(!trivial) {
    if (this != &o) {
      // destroy() reads ok_ to choose the destructor, so it must run before ok_ takes the source's
      // state.
      destroy();
      ok_ = o.ok_;
      if (ok_)
        new (&value_) T(std::move(o.value_));
      else
        new (&error_) E(std::move(o.error_));
    }
    return *this;
  }
  constexpr ~Result() requires trivial = default;
  constexpr ~Result() requires(!trivial) { destroy(); }

  constexpr bool is_ok() const { return ok_; }
  constexpr bool is_err() const { return !ok_; }
  constexpr T& value() { return value_; }
  constexpr const T& value() const { return value_; }
  constexpr E& error() { return error_; }
  constexpr const E& error() const { return error_; }
  // Requires is_ok(). ok_ stays true afterwards: the moved-from T remains in place and is still
  // destroyed with the Result.
  T take_value() { return std::move(value_); }
  E take_error() { return std::move(error_); }

 private:
  constexpr void destroy() {
    if (ok_)
      value_.~T();
    else
      error_.~E();
  }
  bool ok_;
  union {
    T value_;
    E error_;
  };
};

// With no value to store, the error is a plain member instead of a union. It exists on success
// too, so E must be default-constructible and error() means something only after is_err().
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  constexpr Result() : ok_(true), error_() {}
  template <typename F>
  constexpr Result(Err<F> e) : ok_(false), error_(std::move(e.error)) {}
  constexpr bool is_ok() const { return ok_; }
  constexpr bool is_err() const { return !ok_; }
  constexpr E& error() { return error_; }
  constexpr const E& error() const { return error_; }
  E take_error() { return std::move(error_); }

 private:
  bool ok_;
  E error_;
};

}  // namespace orva
