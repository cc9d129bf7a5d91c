// Reports what the runtime entry did to the process. The SIGPIPE choice comes
// from ORVA_TEST_SIGPIPE (a generated main passes a constant; a probe needs
// every value). Actions, by argv[1]:
//   fds      the state of descriptors 0, 1 and 2
//   sigpipe  SIGPIPE's disposition here and in a child started by exec
//   write1   writes to descriptor 1 and reports the result
//   exit2    two threads call process::exit at once
//   atexit   process::exit from an atexit handler of the exiting thread
//   abort    buffered C stdio output, then process::abort
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <orva/process.hpp>
#include <orva/rt.hpp>

extern char** environ;

namespace {

const char* g_action = "";

// Written to the file named by ORVA_TEST_REPORT: with all of 0, 1 and 2
// closed at exec there is no other channel back to the test.
void report_fds() {
  FILE* out = std::fopen(std::getenv("ORVA_TEST_REPORT"), "w");
  for (int fd = 0; fd < 3; ++fd) {
    char link[64], target[256] = {0};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    int fl = fcntl(fd, F_GETFL);
    int fdfl = fcntl(fd, F_GETFD);
    struct stat st;
    fstat(fd, &st);
    const char* mode = (fl & O_ACCMODE) == O_RDWR     ? "rdwr"
                       : (fl & O_ACCMODE) == O_WRONLY ? "wronly"
                                                      : "rdonly";
    std::fprintf(out, "fd%d %s %s cloexec=%d dev=%lu ino=%lu\n", fd, n > 0 ? target : "?", mode,
                 (fdfl & FD_CLOEXEC) ? 1 : 0, static_cast<unsigned long>(st.st_rdev),
                 static_cast<unsigned long>(st.st_ino));
  }
  std::fclose(out);
}

// Bit 13 (SIGPIPE) of a SigIgn mask read from a /proc status file.
int sigpipe_ignored_in(const char* status_text) {
  const char* p = std::strstr(status_text, "SigIgn:");
  if (!p) return -1;
  unsigned long long mask = std::strtoull(p + 7, nullptr, 16);
  return static_cast<int>((mask >> (SIGPIPE - 1)) & 1);
}

void report_sigpipe() {
  char buf[8192] = {0};
  int fd = open("/proc/self/status", O_RDONLY);
  read(fd, buf, sizeof buf - 1);
  close(fd);
  std::printf("self=%d\n", sigpipe_ignored_in(buf));
  // The child reads its own status file: dispositions of SIG_IGN survive exec.
  int p[2];
  pipe(p);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  char arg0[] = "cat", arg1[] = "/proc/self/status";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/cat", &fa, nullptr, argv, environ) != 0) std::abort();
  close(p[1]);
  std::memset(buf, 0, sizeof buf);
  size_t got = 0;
  ssize_t n;
  while ((n = read(p[0], buf + got, sizeof buf - 1 - got)) > 0) got += static_cast<size_t>(n);
  waitpid(pid, nullptr, 0);
  std::printf("child=%d\n", sigpipe_ignored_in(buf));
}

void* exit_thread(void* arg) {
  orva::process::exit(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
}

void exit_from_atexit() { orva::process::exit(9); }

orva::i32 zelk_main() {
  if (!std::strcmp(g_action, "fds")) report_fds();
  if (!std::strcmp(g_action, "sigpipe")) report_sigpipe();
  if (!std::strcmp(g_action, "write1")) {
    ssize_t w = write(1, "discarded\n", 10);
    dprintf(2, "write1=%zd\n", w);
  }
  if (!std::strcmp(g_action, "exit2")) {
    // Both threads race into process::exit; exactly one reaches the C
    // library's exit, the other parks forever.
    pthread_t a, b;
    pthread_create(&a, nullptr, exit_thread, reinterpret_cast<void*>(intptr_t{41}));
    pthread_create(&b, nullptr, exit_thread, reinterpret_cast<void*>(intptr_t{42}));
    pause();
  }
  if (!std::strcmp(g_action, "atexit")) {
    std::atexit(exit_from_atexit);
    orva::process::exit(5);
  }
  if (!std::strcmp(g_action, "abort")) {
    std::fputs("buffered, never flushed\n", stdout);
    orva::process::abort();
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

extern "C" int main(int argc, char** argv) {
  if (argc > 1) g_action = argv[1];
  const char* choice = std::getenv("ORVA_TEST_SIGPIPE");
  auto f = [] { return zelk_main(); };
  return static_cast<int>(orva::rt::lang_start_internal(
      orva::rt::main_fn(f), argc, reinterpret_cast<const orva::u8* const*>(argv),
      static_cast<orva::u8>(choice ? std::atoi(choice) : 0)));
}
