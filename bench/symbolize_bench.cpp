// Symbolising 64 return addresses of a program with about 20 MB of debug
// information, cold (the object opened and its debug information parsed
// for the first time) and warm (the same addresses again), against
// addr2line -f -i and llvm-symbolizer --inlining on the same addresses.
// Each peer is a process of its own, so its start-up (measured on an empty
// input, that is without a single address) is subtracted from every run.
//
// The program is generated and compiled on first use (a minute or two) into
// $ORVA_BENCH_WORK, by default /tmp/orva-bench-symbolize, and reused.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <orva/backtrace/symbolize.hpp>

extern char** environ;

namespace {

namespace sym = orva::backtrace::symbolize;

constexpr int FILES = 24;
constexpr int FUNCS_PER_FILE = 300;
constexpr int ADDRESSES = 64;

std::string work_dir() {
  const char* w = std::getenv("ORVA_BENCH_WORK");
  return w ? w : "/tmp/orva-bench-symbolize";
}

std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Functions with inlined helpers, loops and calls, so that the debug
// information has line tables, inlined chains, ranges and location lists.
void generate(const std::string& dir) {
  for (int f = 0; f < FILES; ++f) {
    std::ofstream o(dir + "/f" + std::to_string(f) + ".c");
    o << "int demo_sink(int);\n";
    for (int i = 0; i < FUNCS_PER_FILE; ++i) {
      const std::string k = std::to_string(f * 1000 + i);
      o << "static inline __attribute__((always_inline)) int tour_a" << k
        << "(int x, int y) { int r = x; for (int j = 0; j < (y & 7); ++j) r = r * 31 + j; return r "
           "^ "
        << k << "; }\n"
        << "static inline __attribute__((always_inline)) int tour_b" << k
        << "(int x) { if (x & 1) return tour_a" << k << "(x, x >> 1) + 3; return tour_a" << k
        << "(x >> 2, x) - 5; }\n"
        << "__attribute__((noinline)) int demo_f" << k << "(int x, int y) {\n"
        << "  int acc = 0;\n"
        << "  for (int i = 0; i < y; ++i) { acc += tour_b" << k << "(x + i); if (acc > " << k
        << ") acc -= demo_sink(acc); }\n"
        << "  switch (x & 3) { case 0: return acc + tour_a" << k
        << "(acc, 3); case 1: return acc * 7; default: return acc ^ tour_b" << k << "(y); }\n"
        << "}\n";
    }
  }
  std::ofstream(dir + "/main.c")
      << "int demo_f0(int, int);\n"
         "int demo_sink(int x) { return x / 3; }\n"
         "int main(int c, char** v) { (void)v; return demo_f0(c, 1); }\n";
}

struct Fixture {
  std::string binary;
  std::vector<std::string> addresses;  // hexadecimal, one byte before each return address
  bool ok = false;
};

const Fixture& fixture() {
  static Fixture fx = [] {
    Fixture f;
    const std::string dir = work_dir();
    f.binary = dir + "/big";
    if (access(f.binary.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "symbolize bench: building %s (once)\n", f.binary.c_str());
      run_capture("mkdir -p '" + dir + "'");
      generate(dir);
      run_capture("cd '" + dir + "' && ls f*.c | xargs -P" +
                  std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                  " -I{} gcc -O2 -g -c {} && gcc -O2 -g -o big.tmp f*.o main.c && mv big.tmp big");
    }
    // 64 functions spread over the program; in each, the address just past
    // its first call, as a backtrace would hold it, less one.
    std::istringstream nm(run_capture("nm '" + f.binary + "' | grep ' demo_f[0-9]*$' | sort"));
    std::vector<std::string> fns;
    std::string line;
    while (std::getline(nm, line)) fns.push_back(line.substr(0, line.find(' ')));
    if (fns.size() < ADDRESSES) return f;
    for (int i = 0; i < ADDRESSES; ++i) {
      const std::string start = fns[fns.size() * i / ADDRESSES];
      const unsigned long long s = std::stoull(start, nullptr, 16);
      std::istringstream dis(run_capture("objdump -d --no-show-raw-insn --start-address=0x" +
                                         start + " --stop-address=" + std::to_string(s + 400) +
                                         " '" + f.binary + "' | grep -A1 -m1 'call'"));
      std::string call, next;
      std::getline(dis, call);
      std::getline(dis, next);
      const auto colon = next.find(':');
      if (colon == std::string::npos) return f;
      const unsigned long long ret = std::stoull(next.substr(0, colon), nullptr, 16);
      char b[32];
      std::snprintf(b, sizeof b, "0x%llx", ret - 1);
      f.addresses.push_back(b);
    }
    f.ok = true;
    return f;
  }();
  return fx;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs argv with standard input and output on /dev/null; seconds taken.
double spawn_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const double t0 = now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return 0;
  int status;
  waitpid(pid, &status, 0);
  const double t = now() - t0;
  posix_spawn_file_actions_destroy(&fa);
  return t;
}

// A peer's time for the addresses, less its start-up without any.
void run_peer(benchmark::State& st, std::vector<std::string> base) {
  const Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no fixture program");
    return;
  }
  std::vector<std::string> full = base;
  full.insert(full.end(), f.addresses.begin(), f.addresses.end());
  double startup = 1e9;
  for (int i = 0; i < 5; ++i) startup = std::min(startup, spawn_and_wait(base));
  for (auto _ : st) {
    const double t = spawn_and_wait(full);
    st.SetIterationTime(t > startup ? t - startup : 0);
  }
  st.counters["startup_ms"] = startup * 1e3;
}

std::vector<unsigned long long> numeric_addresses() {
  std::vector<unsigned long long> v;
  for (const auto& a : fixture().addresses) v.push_back(std::stoull(a, nullptr, 16));
  return v;
}

void count_frames(void* d, const sym::ResolvedFrame&) { ++*static_cast<size_t*>(d); }

void Cold_orva(benchmark::State& st) {
  const Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no fixture program");
    return;
  }
  const auto addrs = numeric_addresses();
  const orva::path::Path p(orva::Str(f.binary.data(), f.binary.size()));
  size_t frames = 0;
  for (auto _ : st) {
    const double t0 = now();
    sym::ObjectSymbolizer* s = sym::ObjectSymbolizer::open(p);
    for (auto a : addrs) s->resolve(a, count_frames, &frames);
    sym::ObjectSymbolizer::close(s);
    st.SetIterationTime(now() - t0);
  }
  st.counters["frames"] = static_cast<double>(frames) / st.iterations();
}

void Warm_orva(benchmark::State& st) {
  const Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no fixture program");
    return;
  }
  const auto addrs = numeric_addresses();
  sym::ObjectSymbolizer* s =
      sym::ObjectSymbolizer::open(orva::path::Path(orva::Str(f.binary.data(), f.binary.size())));
  size_t frames = 0;
  for (auto a : addrs) s->resolve(a, count_frames, &frames);
  for (auto _ : st) {
    const double t0 = now();
    for (auto a : addrs) s->resolve(a, count_frames, &frames);
    st.SetIterationTime(now() - t0);
  }
  sym::ObjectSymbolizer::close(s);
  // Time per address (the goal is under 5 us).
  st.counters["per_address"] = benchmark::Counter(
      ADDRESSES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// llvm-symbolizer kept running, fed the addresses through a pipe: its warm
// answers, without process start-up.
void Warm_llvm(benchmark::State& st) {
  const Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no fixture program");
    return;
  }
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string obj = "--obj=" + f.binary;
  char* argv[] = {const_cast<char*>("llvm-symbolizer"), obj.data(),
                  const_cast<char*>("--functions=linkage"), const_cast<char*>("--inlining"),
                  nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ) != 0) {
    st.SkipWithError("llvm-symbolizer is not installed");
    return;
  }
  close(in[0]);
  close(out[1]);
  std::string query;
  for (const auto& a : f.addresses) query += a + "\n";
  // One round: write all 64 and read until 64 answers (each ends in an
  // empty line) are back.
  auto round = [&] {
    if (write(in[1], query.data(), query.size()) != static_cast<ssize_t>(query.size())) return;
    int answers = 0;
    char buf[65536];
    char prev = 0;
    while (answers < ADDRESSES) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n' && prev == '\n') ++answers;
        prev = buf[i];
      }
    }
  };
  round();
  for (auto _ : st) {
    const double t0 = now();
    round();
    st.SetIterationTime(now() - t0);
  }
  close(in[1]);
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
}

void Cold_addr2line(benchmark::State& st) {
  run_peer(st, {"addr2line", "-f", "-i", "-e", fixture().binary});
}
void Cold_llvm(benchmark::State& st) {
  run_peer(st,
           {"llvm-symbolizer", "--obj=" + fixture().binary, "--functions=linkage", "--inlining"});
}

}  // namespace

// Pairs for the ratio table: cold against each peer, warm against the
// long-running llvm-symbolizer.
BENCHMARK(Cold_orva)
    ->Name("SymbolizeCold64Addr2line/orva")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cold_addr2line)
    ->Name("SymbolizeCold64Addr2line/peer")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cold_orva)
    ->Name("SymbolizeCold64Llvm/orva")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cold_llvm)
    ->Name("SymbolizeCold64Llvm/peer")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Warm_orva)
    ->Name("SymbolizeWarm64Llvm/orva")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Warm_llvm)
    ->Name("SymbolizeWarm64Llvm/peer")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
