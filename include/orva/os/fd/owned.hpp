// Owning and borrowed descriptor handles. -1 is never a valid descriptor,
// which leaves it free to mean "absent": a moved-from or released OwnedFd
// holds -1, and destroying one does nothing.
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>

namespace orva::os::fd::owned {

using RawFd = i32;

class OwnedFd;

namespace detail {
// Adopting -1 is a broken precondition.
ORVA_INLINE void check_not_minus_one(RawFd fd) {
  if (ORVA_UNLIKELY(fd == -1)) panicking::panic("fd != -1", ORVA_LOCATION());
}
// close(2) once; the result is ignored, EINTR included.
ORVA_EXPORT void close_fd(RawFd fd);
// fcntl(F_DUPFD_CLOEXEC, 3).
ORVA_EXPORT io::Result<RawFd> duplicate(RawFd fd);
}  // namespace detail

class BorrowedFd {
 public:
  // The caller keeps the descriptor open for as long as the view is used.
  static BorrowedFd borrow_raw(RawFd fd) {
    detail::check_not_minus_one(fd);
    return BorrowedFd(fd);
  }
  RawFd as_raw_fd() const { return fd_; }
  io::Result<OwnedFd> try_clone_to_owned() const;

 private:
  explicit BorrowedFd(RawFd fd) : fd_(fd) {}
  RawFd fd_;
};
static_assert(sizeof(BorrowedFd) == 4);

class OwnedFd {
 public:
  static OwnedFd from_raw_fd(RawFd fd) {
    detail::check_not_minus_one(fd);
    return OwnedFd(fd);
  }
  // The absent descriptor (-1).
  static OwnedFd none() { return OwnedFd(-1); }

  OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  bool is_some() const { return fd_ != -1; }
  RawFd as_raw_fd() const { return fd_; }
  BorrowedFd as_fd() const { return BorrowedFd::borrow_raw(fd_); }
  // Gives up ownership without closing.
  RawFd into_raw_fd() && { return std::exchange(fd_, -1); }
  io::Result<OwnedFd> try_clone() const {
    auto r = detail::duplicate(fd_);
    if (r.is_err()) return Err{r.take_error()};
    return OwnedFd(r.value());
  }

 private:
  explicit OwnedFd(RawFd fd) : fd_(fd) {}
  void reset() {
    if (fd_ != -1) detail::close_fd(std::exchange(fd_, -1));
  }
  RawFd fd_;
};
static_assert(sizeof(OwnedFd) == 4);

inline io::Result<OwnedFd> BorrowedFd::try_clone_to_owned() const {
  auto r = detail::duplicate(fd_);
  if (r.is_err()) return Err{r.take_error()};
  return OwnedFd::from_raw_fd(r.value());
}

}  // namespace orva::os::fd::owned

namespace orva::fmt {
// `OwnedFd { fd: N }` and `BorrowedFd { fd: N }`.
template <>
struct Debug<os::fd::owned::OwnedFd> {
  ORVA_EXPORT static Result fmt(const os::fd::owned::OwnedFd& v, Formatter& f);
};
template <>
struct Debug<os::fd::owned::BorrowedFd> {
  ORVA_EXPORT static Result fmt(const os::fd::owned::BorrowedFd& v, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::os::fd {
using owned::BorrowedFd;
using owned::OwnedFd;
using owned::RawFd;
}  // namespace orva::os::fd
