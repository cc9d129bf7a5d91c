/*
 * Forks a child that either executes a program or calls a function in place, then gathers its
 * output and how it ended. Both entry points create pipes, fork, close the child's ends in the
 * parent and pass the rest to one shared collecting loop. Closing those ends first matters: a pipe
 * reports end of file only once no write end is open, so a copy left in the parent would keep the
 * loop waiting until the timeout. One deadline covers reading and reaping, and a child that passes
 * it is killed with SIGKILL.
 */
#include "support/child.hpp"

#include <orva/panic.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace orva_test {

namespace {

// The monotonic clock keeps deadlines unaffected by changes to the system time.
long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Reads both pipes until they close (or the time runs out), feeds stdin, then
// reaps the child.
ChildResult collect(pid_t pid, int out_fd, int err_fd, int in_fd, const std::string& input,
                    int timeout_ms) {
  ChildResult r;
  size_t in_off = 0;
  // With nothing to feed, closing the write end at once lets the child read end of file instead of
  // blocking.
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
#if defined(ORVA_SANITIZED) || defined(__SANITIZE_THREAD__)
  // The bound only catches hangs; instrumented children (symbolising a large
  // test binary under a sanitizer, on a busy machine) run several times
  // slower than the bound was chosen for.
  timeout_ms *= 4;
#endif
  long deadline = now_ms() + timeout_ms;
  // Only the output pipes keep the loop going; unsent input does not. The poll set is rebuilt each
  // round because finished descriptors are set to -1.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd p[3];
    int n = 0;
    if (out_fd >= 0) p[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) p[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    long left = deadline - now_ms();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int rc = poll(p, n, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (p[i].fd == in_fd) {
        // A write may accept only part of the input, so in_off remembers where the next round
        // continues.
        ssize_t w = write(in_fd, input.data() + in_off, input.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        if (w < 0 || in_off == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      // Any event leads to a read, including a bare hang-up; that read returns 0 and closes the
      // descriptor below.
      ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) {
        (p[i].fd == out_fd ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(p[i].fd);
        (p[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  for (;;) {
    // A child can close its outputs and keep running, so it is polled every millisecond until the
    // deadline. After a kill the wait may block, since SIGKILL cannot be ignored.
    pid_t w = waitpid(pid, &status, r.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (now_ms() > deadline) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        continue;
      }
      usleep(1000);
    }
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace

std::string program_path(const std::string& name) {
  return std::string(ORVA_PROGRAMS_DIR) + "/" + name;
}

ChildResult run_child(const ChildSpec& spec) {
  int out[2], err[2], in[2];
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC)) abort();

  // Build the environment before forking: no allocation after fork.
  std::vector<std::string> env;
  // Inherited entries that the spec unsets or replaces are left out first, so a replaced name does
  // not appear twice.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    bool drop = false;
    for (auto& u : spec.unset_env) drop |= (u == key);
    for (auto& p : spec.env) drop |= (p.first == key);
    if (spec.fault_preload && key == "LD_PRELOAD") drop = true;
    if (!drop) env.push_back(kv);
  }
  for (auto& p : spec.env) env.push_back(p.first + "=" + p.second);
  if (spec.fault_preload) env.push_back(std::string("LD_PRELOAD=") + ORVA_FAULT_LIB);
  std::vector<char*> envp;
  // These pointers refer to the strings inside env, which must not grow any more from here on.
  for (auto& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An ignored signal stays ignored across exec, so the disposition is set explicitly either
    // way.
    signal(SIGPIPE, spec.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    // Runs after the dup2 calls, so a spec can also close descriptors 0, 1 or 2.
    for (int fd : spec.close_fds) close(fd);
    if (spec.nofile_limit >= 0) {
      rlimit rl{static_cast<rlim_t>(spec.nofile_limit), static_cast<rlim_t>(spec.nofile_limit)};
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return collect(pid, out[0], err[0], in[1], spec.stdin_data, spec.timeout_ms);
}

ChildResult run_in_child(const std::function<void()>& fn, int timeout_ms) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) abort();
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A panic that escapes fn ends the child as it ends a program's main:
    // exit status 101 (the report was already written by the hook).
    auto r = orva::panic::catch_unwind([&] { fn(); });
    _exit(r.is_ok() ? 0 : 101);
  }
  close(out[1]);
  close(err[1]);
  return collect(pid, out[0], err[0], -1, "", timeout_ms);
}

std::string describe(const ChildResult& r) {
  std::string s = "exit=" + std::to_string(r.exit_code) + " signal=" + std::to_string(r.signal) +
                  (r.timed_out ? " TIMED OUT" : "") + "\n--- stdout ---\n" + r.out +
                  "\n--- stderr ---\n" + r.err;
  return s;
}

}  // namespace orva_test
