// Starting /bin/true and waiting for it, from a parent holding 100 MiB and
// then 2 GiB of touched memory: ours on the posix_spawnp path against
// posix_spawn called directly ("SpawnWait" pairs), and ours on the fork path
// (a pre-exec function forces it) against fork and exec written by hand
// ("ForkWait" pairs). posix_spawn does not copy the parent's page tables, so
// its cost should not grow with the parent; fork's does.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <orva/process.hpp>

extern char** environ;

namespace {

// The parent's resident memory, grown once to the size a benchmark asks for.
void ensure_resident(size_t bytes) {
  static void* block = nullptr;
  static size_t size = 0;
  if (size == bytes) return;
  if (block) munmap(block, size);
  block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memset(block, 1, bytes);
  size = bytes;
}

constexpr size_t MIB = size_t{1} << 20;

orva::io::Result<void> nothing() { return {}; }

void Ours(benchmark::State& state, size_t resident, bool fork_path) {
  ensure_resident(resident);
  orva::process::Command c("/bin/true");
  if (fork_path) c.pre_exec(&nothing);
  for (auto _ : state) {
    auto s = c.status();
    if (s.is_err() || !s.value().success()) state.SkipWithError("spawn failed");
  }
}

void PosixSpawn(benchmark::State& state, size_t resident) {
  ensure_resident(resident);
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int w;
    waitpid(pid, &w, 0);
  }
}

void ForkExec(benchmark::State& state, size_t resident) {
  ensure_resident(resident);
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execv(prog, argv);
      _exit(127);
    }
    int w;
    waitpid(pid, &w, 0);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Ours, fast100, 100 * MIB, false)->Name("SpawnWait100MiB/orva")->UseRealTime();
BENCHMARK_CAPTURE(PosixSpawn, p100, 100 * MIB)->Name("SpawnWait100MiB/peer")->UseRealTime();
BENCHMARK_CAPTURE(Ours, fork100, 100 * MIB, true)->Name("ForkWait100MiB/orva")->UseRealTime();
BENCHMARK_CAPTURE(ForkExec, f100, 100 * MIB)->Name("ForkWait100MiB/peer")->UseRealTime();
BENCHMARK_CAPTURE(Ours, fast2g, 2048 * MIB, false)->Name("SpawnWait2GiB/orva")->UseRealTime();
BENCHMARK_CAPTURE(PosixSpawn, p2g, 2048 * MIB)->Name("SpawnWait2GiB/peer")->UseRealTime();
BENCHMARK_CAPTURE(Ours, fork2g, 2048 * MIB, true)->Name("ForkWait2GiB/orva")->UseRealTime();
BENCHMARK_CAPTURE(ForkExec, f2g, 2048 * MIB)->Name("ForkWait2GiB/peer")->UseRealTime();
