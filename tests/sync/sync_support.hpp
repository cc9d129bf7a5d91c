// Observing lock words from outside: whether a thread sleeps in futex on a
// given word (/proc/self/task/TID/syscall), and a seccomp trap that counts
// futex calls made on chosen words (for "never calls futex" checks, run in a
// forked child because the filter cannot be removed).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace sync_test {

inline pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True while thread `tid` of this process is inside futex(addr, ...).
inline bool sleeping_on(pid_t tid, const void* addr) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string nr, a0;
  if (!(f >> nr >> a0)) return false;
  if (nr != std::to_string(SYS_futex)) return false;
  return std::stoull(a0, nullptr, 16) == reinterpret_cast<std::uintptr_t>(addr);
}

// Polls until `tid` sleeps on `addr`. No time limit: the test's own time-out
// catches a thread that never gets there.
inline void wait_until_sleeping(pid_t tid, const void* addr) {
  while (!sleeping_on(tid, addr)) usleep(200);
}

// Futex calls on the trapped words do not reach the kernel; each one is
// counted and returns g_trapped_futex_result (a negated errno, or a count).
inline std::atomic<int> g_trapped_futex_calls{0};
inline std::atomic<long> g_trapped_futex_result{0};

inline void on_sigsys(int, siginfo_t* info, void* uc) {
  g_trapped_futex_calls.fetch_add(1);
  static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RAX] = g_trapped_futex_result.load();
}

// Installs (irrevocably, for this process) a filter that traps futex on `addr`.
inline bool trap_futex_on(const void* addr) {
  static bool handler_installed = false;
  if (!handler_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigsys;
    sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &sa, nullptr) != 0) return false;
    handler_installed = true;
  }
  auto a = reinterpret_cast<std::uint64_t>(addr);
  std::uint32_t lo = static_cast<std::uint32_t>(a), hi = static_cast<std::uint32_t>(a >> 32);
  struct sock_filter prog[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, lo, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0]) + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, hi, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog fprog = {static_cast<unsigned short>(sizeof prog / sizeof prog[0]), prog};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace sync_test
