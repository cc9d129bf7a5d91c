// Runs a test program (or a function) in a child process and collects its
// exit status and everything it wrote to descriptors 1 and 2.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orva_test {

struct ChildSpec {
  std::string program;            // path; see program_path()
  std::vector<std::string> args;  // argv[1..]
  std::vector<std::pair<std::string, std::string>>
      env;  // added to (or replacing in) the parent's environment
  std::vector<std::string> unset_env;
  std::vector<int> close_fds;   // closed in the child just before exec
  bool fault_preload = false;   // LD_PRELOAD the fault interposer
  bool ignore_sigpipe = false;  // SIGPIPE disposition at exec: ignored, else default
  long nofile_limit = -1;       // RLIMIT_NOFILE for the child, if >= 0
  std::string stdin_data;       // fed through a pipe on descriptor 0
  int timeout_ms = 30000;
};

struct ChildResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // the terminating signal, or 0
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Path of a program built from tests/programs/bin/NAME.
std::string program_path(const std::string& name);

ChildResult run_child(const ChildSpec& spec);

// Runs `fn` in a forked child whose descriptors 1 and 2 are captured; the
// child exits with 0 if fn returns and with 101 if it panics.
ChildResult run_in_child(const std::function<void()>& fn, int timeout_ms = 30000);

// Convenience printing for assertion messages.
std::string describe(const ChildResult& r);

}  // namespace orva_test
