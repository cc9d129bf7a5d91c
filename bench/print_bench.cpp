// Formatted lines through the print entry point against printf, fwrite of
// pre-rendered text and {fmt}'s fmt::print, with descriptor 1 pointed at
// /dev/null and at a pipe drained by a thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

#ifdef ORVA_BENCH_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

constexpr int LINES = 100000;

// Redirects descriptor 1 for the lifetime of the object; a pipe's read end is
// drained by a thread so writes never block on a full pipe. C stdio is made
// line-buffered like our standard output, so both sides issue one write per
// line and the comparison is of the formatting and buffering code.
class Redirect {
 public:
  explicit Redirect(bool pipe_sink) {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, 1024);
    saved_ = dup(1);
    if (pipe_sink) {
      int p[2];
      if (pipe(p) != 0) std::abort();
      read_end_ = p[0];
      dup2(p[1], 1);
      close(p[1]);
      pthread_create(&drain_, nullptr, &Redirect::drain,
                     reinterpret_cast<void*>(static_cast<intptr_t>(read_end_)));
    } else {
      int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    }
  }
  ~Redirect() {
    std::fflush(stdout);
    (void)orva::io::stdio::stdout().flush();
    dup2(saved_, 1);
    close(saved_);
    if (read_end_ >= 0) {
      pthread_join(drain_, nullptr);
      close(read_end_);
    }
  }

 private:
  static void* drain(void* arg) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    return nullptr;
  }
  int saved_ = -1;
  int read_end_ = -1;
  pthread_t drain_{};
};

void Print_orva(benchmark::State& state) {
  Redirect r(state.range(0) != 0);
  for (auto _ : state)
    for (int i = 0; i < LINES; ++i)
      orva::io::stdio::_print(ORVA_FORMAT_ARGS("value {} of {}\n", i, LINES));
  state.SetItemsProcessed(state.iterations() * LINES);
}

void Print_peer(benchmark::State& state) {
  Redirect r(state.range(0) != 0);
  for (auto _ : state)
    for (int i = 0; i < LINES; ++i) std::printf("value %d of %d\n", i, LINES);
  state.SetItemsProcessed(state.iterations() * LINES);
}

// The bandwidth bound: the same bytes already rendered, through stdio.
void PrintPrerendered_peer(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < LINES; ++i)
    lines.push_back("value " + std::to_string(i) + " of " + std::to_string(LINES) + "\n");
  Redirect r(state.range(0) != 0);
  for (auto _ : state)
    for (auto& l : lines) std::fwrite(l.data(), 1, l.size(), stdout);
  state.SetItemsProcessed(state.iterations() * LINES);
}
void PrintPrerendered_orva(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < LINES; ++i)
    lines.push_back("value " + std::to_string(i) + " of " + std::to_string(LINES) + "\n");
  Redirect r(state.range(0) != 0);
  auto out = orva::io::stdio::stdout();
  for (auto _ : state)
    for (auto& l : lines) (void)out.write_all(orva::Bytes(l));
  state.SetItemsProcessed(state.iterations() * LINES);
}

#ifdef ORVA_BENCH_HAVE_FMT
void PrintFmt_orva(benchmark::State& state) { Print_orva(state); }
void PrintFmt_peer(benchmark::State& state) {
  Redirect r(state.range(0) != 0);
  for (auto _ : state)
    for (int i = 0; i < LINES; ++i) fmt::print("value {} of {}\n", i, LINES);
  state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(PrintFmt_orva)->Name("PrintVsFmt/orva")->Arg(0)->Arg(1);
BENCHMARK(PrintFmt_peer)->Name("PrintVsFmt/peer")->Arg(0)->Arg(1);
#endif

}  // namespace

// Arg 0: /dev/null, 1: a drained pipe.
BENCHMARK(Print_orva)->Name("PrintVsPrintf/orva")->Arg(0)->Arg(1);
BENCHMARK(Print_peer)->Name("PrintVsPrintf/peer")->Arg(0)->Arg(1);
BENCHMARK(PrintPrerendered_orva)->Name("WritePrerendered/orva")->Arg(0)->Arg(1);
BENCHMARK(PrintPrerendered_peer)->Name("WritePrerendered/peer")->Arg(0)->Arg(1);
