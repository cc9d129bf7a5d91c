// A started child: its pid, its process descriptor when the spawn made one,
// and its exit status once reaped. After the reap nothing reaches the kernel
// any more: the pid may already name another process.
#pragma once

#include <atomic>
#include <utility>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/pal/unix/linux/pidfd.hpp>
#include <orva/sys/pipe/unix.hpp>
#include <orva/sys/process/unix/common.hpp>
#include <orva/sys/process/unix/exit_status.hpp>
#include <orva/vec.hpp>

namespace orva::sys::process::unix::unix {

using pal::unix::linux::pidfd::PidFd;

class Process {
 public:
  Process(i32 pid, Option<PidFd> pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  Process(Process&&) noexcept = default;
  Process& operator=(Process&&) noexcept = default;

  i32 id() const { return pid_; }
  const Option<PidFd>& pidfd() const { return pidfd_; }
  Option<PidFd> take_pidfd() {
    Option<PidFd> p = std::move(pidfd_);
    pidfd_.reset();
    return p;
  }
  const Option<ExitStatus>& cached_status() const { return status_; }

  // The exit status, reaping the child the first time.
  ORVA_EXPORT orva::io::Result<ExitStatus> wait();
  // None while the child runs (nothing is cached then).
  ORVA_EXPORT orva::io::Result<Option<ExitStatus>> try_wait();
  // Nothing is sent once the child has been reaped.
  ORVA_EXPORT orva::io::Result<void> send_signal(i32 sig);
  ORVA_EXPORT orva::io::Result<void> send_process_group_signal(i32 sig);
  orva::io::Result<void> kill() { return send_signal(9); }

 private:
  i32 pid_;
  Option<ExitStatus> status_;
  Option<PidFd> pidfd_;
};

// Whether spawns can make process descriptors: 0 not probed yet, 1 through
// pidfd_spawnp, 2 only on the fork path, 3 not at all.
ORVA_EXPORT extern std::atomic<u8> PIDFD_SPAWN_STATE;

// Reads both pipes to their ends at once, so that a child blocked writing
// one while the parent waits on the other cannot deadlock. Both are closed.
ORVA_EXPORT orva::io::Result<void> read_output(pipe::unix::AnonPipe out, vec::Vec<u8>& out_buf,
                                               pipe::unix::AnonPipe err, vec::Vec<u8>& err_buf);

}  // namespace orva::sys::process::unix::unix

namespace orva::sys::pal::unix::conf {
// The C library's version as (major, minor), from gnu_get_libc_version.
struct LibcVersion {
  usize major;
  usize minor;
};
ORVA_EXPORT Option<LibcVersion> glibc_version();
// The same parse of any version text: the first two dot-separated parts as
// unsigned decimal numbers.
ORVA_EXPORT Option<LibcVersion> parse_glibc_version(Str text);
}  // namespace orva::sys::pal::unix::conf
