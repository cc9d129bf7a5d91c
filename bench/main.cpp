// Runs every benchmark, then prints ours/peer ratios for each pair named
// "Group/orva" and "Group/peer" (below 1.0 means ours is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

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
      bool wall = suffix.find("/real_time") != std::string::npos;
      times_[group + suffix][who] = wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-48s %10s\n", "pair", "orva/peer");
    for (auto& [group, t] : times_)
      if (t.count("orva") && t.count("peer") && t["peer"] > 0)
        std::printf("%-48s %10.3f\n", group.c_str(), t["orva"] / t["peer"]);
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
