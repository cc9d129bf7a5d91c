// Linux process descriptors: a descriptor that names one process for as
// long as it is open, so that waiting and signalling can never reach a
// later process that reused the pid.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/sys/process/unix/exit_status.hpp>

namespace orva::sys::pal::unix::linux::pidfd {

using process::unix::unix::ExitStatus;

// The kernel's pidfd information query and the two parts of it used here.
inline constexpr unsigned long PIDFD_GET_INFO = 0xC040FF0B;
inline constexpr u64 PIDFD_INFO_PID = 1;
inline constexpr u64 PIDFD_INFO_EXIT = 8;
inline constexpr u32 PIDFD_SIGNAL_PROCESS_GROUP = 4;

class PidFd {
 public:
  explicit PidFd(fd::unix::FileDesc fd) : fd_(static_cast<fd::unix::FileDesc&&>(fd)) {}
  static PidFd from_raw_fd(os::fd::RawFd fd) { return PidFd(fd::unix::FileDesc::from_raw_fd(fd)); }

  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  const fd::unix::FileDesc& as_inner() const { return fd_; }
  fd::unix::FileDesc into_inner() && { return static_cast<fd::unix::FileDesc&&>(fd_); }

  // The process's pid, from the kernel's information query (or the C
  // library's pidfd_getpid where the kernel lacks the query).
  ORVA_EXPORT static orva::io::Result<i32> pid(os::fd::RawFd fd);
  orva::io::Result<i32> pid() const { return pid(fd_.as_raw_fd()); }

  ORVA_EXPORT orva::io::Result<void> send_signal(i32 sig, u32 flags) const;
  orva::io::Result<void> kill() const { return send_signal(9, 0); }
  // waitid(P_PIDFD) with the options: none only under WNOHANG while the
  // process runs. A process reaped elsewhere still reports its status
  // through the kernel's exit information where the kernel keeps it.
  ORVA_EXPORT orva::io::Result<Option<ExitStatus>> waitid(int options) const;
  ORVA_EXPORT orva::io::Result<ExitStatus> wait() const;
  ORVA_EXPORT orva::io::Result<Option<ExitStatus>> try_wait() const;

 private:
  fd::unix::FileDesc fd_;
};

}  // namespace orva::sys::pal::unix::linux::pidfd

namespace orva::fmt {
// PidFd(FileDesc(N))
template <>
struct Debug<sys::pal::unix::linux::pidfd::PidFd> {
  ORVA_EXPORT static Result fmt(const sys::pal::unix::linux::pidfd::PidFd& p, Formatter& f);
};
}  // namespace orva::fmt
