// A value that may be absent. Trivially copyable when T is.
// Layer: freestanding
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>

namespace orva {

// Tag whose value converts to an empty Option<T> for any T, so a function can return None without
// naming T.
struct NoneT {
  explicit constexpr NoneT() = default;
};
inline constexpr NoneT None{};

// value_ is alive only while has_ is true. The accessors do not check this, so test is_some()
// before dereferencing.
template <typename T>
class Option {
 public:
  constexpr Option() : has_(false), empty_() {}
  constexpr Option(NoneT) : has_(false), empty_() {}
  constexpr Option(const T& v) : has_(true), value_(v) {}
  constexpr Option(T&& v) : has_(true), value_(std::move(v)) {}
  constexpr Option(const Option& o) requires std::is_trivially_copy_constructible_v<T>
  = default;
  // empty_ becomes the active member first, so copying a None constructs no T.
  constexpr Option(const Option& o) requires(!std::is_trivially_copy_constructible_v<T>)
      : has_(o.has_), empty_() {
    if (has_) new (&value_) T(o.value_);
  }
  constexpr Option(Option&& o) noexcept requires std::is_trivially_move_constructible_v<T>
  = default;
  // The source keeps has_ set and holds a moved-from T; moving does not turn it into None as
  // take() does.
  constexpr Option(Option&& o) noexcept requires(!std::is_trivially_move_constructible_v<T>)
      : has_(o.has_), empty_() {
    if (has_) new (&value_) T(std::move(o.value_));
  }
  Option& operator=(const Option& o) {
    if (this != &o) {
      // The old value is destroyed first, and has_ stays false until the new T exists.
      reset();
      if (o.has_) {
        new (&value_) T(o.value_);
        has_ = true;
      }
    }
    return *this;
  }
  Option& operator=(Option&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.has_) {
        new (&value_) T(std::move(o.value_));
        has_ = true;
      }
    }
    return *this;
  }
  constexpr ~Option() requires std::is_trivially_destructible_v<T>
  = default;
  constexpr ~Option() requires(!std::is_trivially_destructible_v<T>) { reset(); }

  constexpr bool is_some() const { return has_; }
  constexpr bool is_none() const { return !has_; }
  constexpr explicit operator bool() const { return has_; }
  constexpr T& operator*() { return value_; }
  constexpr const T& operator*() const { return value_; }
  constexpr T* operator->() { return &value_; }
  constexpr const T* operator->() const { return &value_; }
  constexpr const T& value_or(const T& d) const { return has_ ? value_ : d; }
  // Moves the value out and leaves None behind.
  T take() {
    // Reads value_ without a check, so the Option must hold a value here.
    T v = std::move(value_);
    reset();
    return v;
  }
  void reset() {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  friend constexpr bool operator==(const Option& a, const Option& b) {
    if (a.has_ != b.has_) return false;
    // Two Nones are equal; values are compared only when both sides have one.
    return !a.has_ || a.value_ == b.value_;
  }

 private:
  bool has_;
  // empty_ lets a None exist without constructing a T. An Option<u8> takes 2 bytes, flag plus
  // union.
  union {
    char empty_;
    T value_;
  };
};

}  // namespace orva
