// A reader that yields at most `limit` bytes of another: reads are cut to
// what is left, and the count goes down by what each read returned.
#pragma once

#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/io/read.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>

namespace orva::io {

template <typename R>
class Take {
 public:
  Take(R inner, u64 limit) : inner_(std::forward<R>(inner)), limit_(limit) {}

  u64 limit() const { return limit_; }
  void set_limit(u64 limit) { limit_ = limit; }
  std::remove_reference_t<R>& get_mut() { return inner_; }
  const std::remove_reference_t<R>& get_ref() const { return inner_; }
  R into_inner() && { return std::forward<R>(inner_); }

  Result<usize> read(MutBytes buf) {
    if (limit_ == 0) return usize{0};
    usize max = buf.len < limit_ ? buf.len : static_cast<usize>(limit_);
    auto r = as_dyn_read(inner_).read(MutBytes(buf.ptr, max));
    if (r.is_ok()) {
      // A reader that claims more than it was given would make the count
      // wrap; that is its bug, not a short count.
      if (r.value() > max) panicking::panic("number of read bytes exceeds limit", ORVA_LOCATION());
      limit_ -= r.value();
    }
    return r;
  }

 private:
  R inner_;
  u64 limit_;
};

template <typename R>
Take<R> take(R&& inner, u64 limit) {
  return Take<R>(std::forward<R>(inner), limit);
}

}  // namespace orva::io
