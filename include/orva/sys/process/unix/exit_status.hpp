// Exit statuses in the raw form waitpid returns, the error for an
// unsuccessful one, and exit codes.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/num/nonzero.hpp>
#include <orva/support/option.hpp>

namespace orva::sys::process::unix::unix {

class ExitStatus {
 public:
  constexpr explicit ExitStatus(i32 raw) : raw_(raw) {}
  constexpr i32 into_raw() const { return raw_; }

  constexpr bool exited() const { return (raw_ & 0x7F) == 0; }
  constexpr bool signaled() const { return (raw_ & 0x7F) != 0 && (raw_ & 0x7F) != 0x7F; }
  constexpr bool is_stopped() const { return (raw_ & 0xFF) == 0x7F; }
  constexpr bool is_continued() const { return raw_ == 0xFFFF; }
  constexpr bool success() const { return raw_ == 0; }

  constexpr Option<i32> code() const {
    if (!exited()) return None;
    return (raw_ >> 8) & 0xFF;
  }
  constexpr Option<i32> signal() const {
    if (!signaled()) return None;
    return raw_ & 0x7F;
  }
  constexpr bool core_dumped() const { return signaled() && (raw_ & 0x80) != 0; }
  constexpr Option<i32> stopped_signal() const {
    if (!is_stopped()) return None;
    return (raw_ >> 8) & 0xFF;
  }
  constexpr bool continued() const { return is_continued(); }

  friend constexpr bool operator==(ExitStatus a, ExitStatus b) { return a.raw_ == b.raw_; }

 private:
  i32 raw_;
};
static_assert(sizeof(ExitStatus) == 4);

// A status known to be unsuccessful: its raw value is not 0.
class ExitStatusError {
 public:
  // 0 panics: "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is
  // not an error".
  ORVA_EXPORT static ExitStatusError from_raw(i32 raw);
  static constexpr ExitStatusError from_status_unchecked(ExitStatus s) {
    return ExitStatusError(s);
  }

  constexpr ExitStatus status() const { return status_; }
  constexpr i32 into_raw() const { return status_.into_raw(); }
  // The exit code of a normal exit (never 0), else none.
  ORVA_EXPORT Option<i32> code() const;
  Option<num::NonZero<i32>> code_nonzero() const {
    Option<i32> c = code();
    if (!c) return None;
    return num::NonZero<i32>{*c};
  }

 private:
  constexpr explicit ExitStatusError(ExitStatus s) : status_(s) {}
  ExitStatus status_;
};

class ExitCode {
 public:
  constexpr explicit ExitCode(u8 code) : code_(code) {}
  constexpr u8 as_u8() const { return code_; }
  constexpr i32 as_i32() const { return code_; }

 private:
  u8 code_;
};

// The " (SIGNAME)" part of a status text for signals 1 to 31, else "".
ORVA_EXPORT Str signal_name_part(i32 sig);

}  // namespace orva::sys::process::unix::unix

namespace orva::fmt {
// "exit status: 3", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core
// dumped)", "stopped (not terminated) by signal: 19 (SIGSTOP)",
// "continued (WIFCONTINUED)", "unrecognised wait status: 127 0x7f".
template <>
struct Display<sys::process::unix::unix::ExitStatus> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::unix::ExitStatus& s, Formatter& f);
};
// unix_wait_status(256)
template <>
struct Debug<sys::process::unix::unix::ExitStatus> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::unix::ExitStatus& s, Formatter& f);
};
// "process exited unsuccessfully: " and the status text.
template <>
struct Display<sys::process::unix::unix::ExitStatusError> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::unix::ExitStatusError& e, Formatter& f);
};
template <>
struct Debug<sys::process::unix::unix::ExitStatusError> {
  static Result fmt(const sys::process::unix::unix::ExitStatusError& e, Formatter& f) {
    return Debug<sys::process::unix::unix::ExitStatus>::fmt(e.status(), f);
  }
};
// unix_exit_status(3)
template <>
struct Debug<sys::process::unix::unix::ExitCode> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::unix::ExitCode& c, Formatter& f);
};
}  // namespace orva::fmt
