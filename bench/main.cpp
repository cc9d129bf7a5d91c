// Runs every benchmark, then prints ours/peer ratios for each pair named
// "Group/orva" and "Group/peer" (below 1.0 means ours is faster).
//
// With --report=DIR it also writes DIR/report.md (the ratios as a table) and
// DIR/report.svg (a bar per pair on a logarithmic scale with 1.0 marked), so
// that where the library leads and where it trails shows at a glance.
//
// --rounds=N runs the whole selection N times, one round after the other, so
// that the two sides of a pair are measured close together in every round and
// a burst of load hits both; each side's time is the median over the rounds.
//
// --instructions also counts the user-space instructions of each benchmark
// (the hardware counter, in the extra run Google Benchmark makes for its
// memory manager: 16 iterations, or fewer when the benchmark runs fewer),
// less the harness's own count for an empty loop, and prints their ratio
// beside the time's (single-threaded pairs only). Where the counter is not
// available it says so.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

struct Pair {
  std::string name;
  double orva, peer;
  double orva_instr = 0, peer_instr = 0;  // per iteration; 0 when not counted
  double ratio() const { return orva / peer; }
  bool counted() const { return orva_instr > 0 && peer_instr > 0; }
  double instr_ratio() const { return orva_instr / peer_instr; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts this thread's user-space instructions between Start and Stop; the
// count travels to the reporter in the result's allocation field, together
// with the iterations it covers.
class InstructionCounter : public benchmark::MemoryManager {
 public:
  bool open() {
    perf_event_attr a;
    std::memset(&a, 0, sizeof a);
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    return fd_ >= 0;
  }
  void Start() override {
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  void Stop(Result* r) override { Stop(*r); }
  void Stop(Result& r) override {
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long n = 0;
    if (read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) n = 0;
    r.num_allocs = n;
  }

 private:
  int fd_ = -1;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      std::string name = r.benchmark_name();
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string group = name.substr(0, slash), who = name.substr(slash + 1);
      auto rest = who.find('/');
      std::string suffix;
      if (rest != std::string::npos) {
        suffix = who.substr(rest);
        who = who.substr(0, rest);
      }
      // Multi-threaded pairs are compared by wall-clock time: CPU time
      // would reward a lock for sleeping instead of making progress.
      // So are pairs timed by hand (child processes, start-up subtracted).
      bool wall = suffix.find("/real_time") != std::string::npos ||
                  suffix.find("/manual_time") != std::string::npos;
      Side& side = sides_[group + suffix][who];
      side.times.push_back(wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime());
      // The counted run's iterations are not in the run, but its count per
      // iteration is. That run has one thread, so it says nothing of a
      // contended pair.
      if (r.threads == 1 && r.memory_result != nullptr && r.memory_result->num_allocs > 0 &&
          r.allocs_per_iter > 0) {
        side.instr.push_back(static_cast<double>(r.memory_result->num_allocs));
        side.instr_iterations = std::llround(r.memory_result->num_allocs / r.allocs_per_iter);
      }
    }
  }
  void Finalize() override {}

  void print_ratios() {
    std::printf("\n%-48s %10s %12s\n", "pair", "orva/peer", "instructions");
    for (const Pair& p : pairs()) {
      std::printf("%-48s %10.3f", p.name.c_str(), p.ratio());
      if (p.counted())
        std::printf(" %12.3f  (%.0f / %.0f per iteration)", p.instr_ratio(), p.orva_instr,
                    p.peer_instr);
      std::printf("\n");
    }
  }

  // The harness's own instructions for a counted run, taken off every count.
  void set_baseline(double b) { baseline_ = b; }

  std::vector<Pair> pairs() {
    std::vector<Pair> out;
    for (auto& [group, t] : sides_) {
      if (!t.count("orva") || !t.count("peer")) continue;
      Pair p{group, median(t["orva"].times), median(t["peer"].times)};
      if (p.orva <= 0 || p.peer <= 0) continue;
      p.orva_instr = per_iteration(t["orva"]);
      p.peer_instr = per_iteration(t["peer"]);
      out.push_back(p);
    }
    return out;
  }

 private:
  struct Side {
    std::vector<double> times, instr;
    long long instr_iterations = 0;
  };
  double per_iteration(const Side& s) const {
    if (s.instr.empty() || s.instr_iterations <= 0) return 0;
    const double v = (median(s.instr) - baseline_) / static_cast<double>(s.instr_iterations);
    return v > 0 ? v : 0;
  }
  std::map<std::string, std::map<std::string, Side>> sides_;
  double baseline_ = 0;
};

std::string escape_xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

bool write_markdown(const std::string& path, const std::vector<Pair>& pairs, const char* when,
                    int rounds) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  int lead = 0;
  bool counted = false;
  for (const Pair& p : pairs) {
    lead += p.ratio() <= 1.0;
    counted = counted || p.counted();
  }
  std::fprintf(f, "# Benchmark report\n\n");
  std::fprintf(f,
               "Generated by `make bench` on %s. Each row is one pair measured in the same run: "
               "liborva's time per operation against the peer's, and their ratio (below 1.0: "
               "liborva is faster)",
               when);
  if (rounds > 1) std::fprintf(f, "; times are medians over %d interleaved rounds", rounds);
  if (counted)
    std::fprintf(f,
                 "; instructions are user-space instructions per iteration, counted by the "
                 "hardware counter");
  std::fprintf(f, ". %d of %zu pairs at or below 1.0. The chart is [report.svg](report.svg).\n\n",
               lead, pairs.size());
  std::fprintf(f, "| pair | orva (ns) | peer (ns) | orva/peer | |%s\n|---|---:|---:|---:|---|%s\n",
               counted ? " instructions orva/peer |" : "", counted ? "---:|" : "");
  for (const Pair& p : pairs) {
    std::fprintf(f, "| %s | %.1f | %.1f | %.3f | %s |", p.name.c_str(), p.orva, p.peer, p.ratio(),
                 p.ratio() <= 1.0 ? "lead" : "trail");
    if (counted) {
      if (p.counted())
        std::fprintf(f, " %.0f / %.0f = %.3f |", p.orva_instr, p.peer_instr, p.instr_ratio());
      else
        std::fprintf(f, " |");
    }
    std::fprintf(f, "\n");
  }
  return std::fclose(f) == 0;
}

// One horizontal bar per pair from the 1.0 line, log10 scale from 1/16 to 16.
bool write_svg(const std::string& path, const std::vector<Pair>& pairs) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const int label_w = 380, plot_w = 560, row_h = 16, top = 40;
  const int h = top + row_h * static_cast<int>(pairs.size()) + 30;
  const double span = std::log10(16.0);
  auto x_of = [&](double ratio) {
    double l = std::log10(ratio);
    if (l < -span) l = -span;
    if (l > span) l = span;
    return label_w + plot_w / 2.0 + l / span * (plot_w / 2.0);
  };
  std::fprintf(f,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "font-family=\"sans-serif\" font-size=\"11\">\n",
               label_w + plot_w + 70, h);
  std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  std::fprintf(f,
               "<text x=\"%d\" y=\"16\" font-size=\"13\">orva / peer (log scale; left of 1.0: "
               "orva faster)</text>\n",
               label_w);
  for (double tick : {1.0 / 16, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0, 16.0}) {
    double x = x_of(tick);
    std::fprintf(f,
                 "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" "
                 "stroke-width=\"%s\"/>\n",
                 x, top - 6, x, h - 24, tick == 1.0 ? "black" : "#ccc", tick == 1.0 ? "1.5" : "1");
    std::fprintf(f, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%g</text>\n", x, h - 10,
                 tick);
  }
  int y = top;
  for (const Pair& p : pairs) {
    double x0 = x_of(1.0), x1 = x_of(p.ratio());
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", label_w - 6, y + 11,
                 escape_xml(p.name).c_str());
    std::fprintf(f, "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
                 x1 < x0 ? x1 : x0, y + 2, std::fabs(x1 - x0) < 1 ? 1 : std::fabs(x1 - x0),
                 row_h - 4, p.ratio() <= 1.0 ? "#3a8f3a" : "#c0392b");
    std::fprintf(f, "<text x=\"%.1f\" y=\"%d\">%.2f</text>\n", (x1 > x0 ? x1 : x0) + 4, y + 11,
                 p.ratio());
    y += row_h;
  }
  std::fprintf(f, "</svg>\n");
  return std::fclose(f) == 0;
}

}  // namespace

// What the harness itself executes in a counted run of an empty loop.
void BM_Empty(benchmark::State& state) {
  for (auto _ : state) {
  }
}

class SilentReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.memory_result != nullptr) count = r.memory_result->num_allocs;
  }
  long long count = 0;
};

int main(int argc, char** argv) {
  std::string report_dir;
  int rounds = 1;
  bool instructions = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--report=", 9) == 0)
      report_dir = argv[i] + 9;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strcmp(argv[i], "--instructions") == 0)
      instructions = true;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  InstructionCounter counter;
  if (instructions) {
    if (counter.open()) {
      benchmark::RegisterMemoryManager(&counter);
      benchmark::RegisterBenchmark("OrvaBenchHarness/empty", BM_Empty);
      SilentReporter silent;
      benchmark::RunSpecifiedBenchmarks(&silent, "^OrvaBenchHarness/empty$");
      reporter.set_baseline(static_cast<double>(silent.count));
    } else {
      std::fprintf(stderr, "no hardware instruction counter here (perf_event_open: %s)\n",
                   std::strerror(errno));
      instructions = false;
    }
  }
  // The counted run has one thread however many the benchmark names, which
  // leaves a benchmark whose threads wait for each other (a barrier) waiting
  // for ever; so the whole selection runs its multi-threaded benchmarks in a
  // second pass without the counter. A narrower filter is taken as it is, so
  // with --instructions it should leave such benchmarks out.
  const std::string filter = benchmark::GetBenchmarkFilter();
  const bool all = filter.empty() || filter == "all" || filter == ".";
  const bool split = instructions && all;
  for (int round = 0; round < rounds; ++round) {
    if (rounds > 1) std::printf("round %d of %d\n", round + 1, rounds);
    std::fflush(stdout);
    if (split) {
      benchmark::RegisterMemoryManager(&counter);
      benchmark::RunSpecifiedBenchmarks(&reporter, "-threads:");
      benchmark::RegisterMemoryManager(nullptr);
      benchmark::RunSpecifiedBenchmarks(&reporter, "threads:");
    } else {
      benchmark::RunSpecifiedBenchmarks(&reporter, all ? "." : filter);
    }
  }
  reporter.print_ratios();
  benchmark::Shutdown();
  if (!report_dir.empty()) {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d", std::gmtime(&now));
    std::vector<Pair> pairs = reporter.pairs();
    if (!write_markdown(report_dir + "/report.md", pairs, when, rounds) ||
        !write_svg(report_dir + "/report.svg", pairs)) {
      std::fprintf(stderr, "cannot write the report into %s\n", report_dir.c_str());
      return 1;
    }
    std::printf("report: %s/report.md, %s/report.svg\n", report_dir.c_str(), report_dir.c_str());
  }
  return 0;
}
