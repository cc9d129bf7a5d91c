// Path work against std::filesystem::path: walking the components of a
// typical path from its text, taking the file name and extension, comparing
// two paths that differ in the last component, and joining.
//
// std::filesystem::path splits its text into components when it is built, so
// walking an already built path is only a walk over a stored list. A path
// here is a view of text, split as it is walked; the fair pair is therefore
// PathComponents (both start from text). PathComponentsPresplit keeps the
// other pairing to show what walking the stored list costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/path.hpp>

namespace {

namespace fs = std::filesystem;
using orva::path::Path;
using orva::path::PathBuf;

const std::vector<std::string>& paths() {
  static const std::vector<std::string> p = {
      "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30",
      "src/hosted/path/components.cpp",
      "/home/user//projects/./zelk/target/release/build/output.tar.gz",
      "../../include/orva/path.hpp",
      "/",
      "a/b/c/d/e/f/g/h/i/j",
  };
  return p;
}
Path P(const std::string& s) { return Path(orva::Str(s)); }

void Components_orva(benchmark::State& st) {
  const auto& ps = paths();
  for (auto _ : st)
    for (const auto& s : ps) {
      size_t n = 0;
      auto c = P(s).components();
      while (auto x = c.next()) n += x->as_os_str().len();
      benchmark::DoNotOptimize(n);
    }
}
void Components_peer(benchmark::State& st) {
  std::vector<fs::path> ps(paths().begin(), paths().end());
  for (auto _ : st)
    for (const auto& p : ps) {
      size_t n = 0;
      for (const auto& x : p) n += x.native().size();
      benchmark::DoNotOptimize(n);
    }
}

// The peer splits a path into components when it is built, so its share of
// the same work from text includes the construction.
void ComponentsFromText_peer(benchmark::State& st) {
  const auto& ps = paths();
  for (auto _ : st)
    for (const auto& s : ps) {
      size_t n = 0;
      fs::path p(s);
      for (const auto& x : p) n += x.native().size();
      benchmark::DoNotOptimize(n);
    }
}

void FileNameExt_orva(benchmark::State& st) {
  const auto& ps = paths();
  for (auto _ : st)
    for (const auto& s : ps) {
      auto n = P(s).file_name();
      auto e = P(s).extension();
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(e);
    }
}
void FileNameExt_peer(benchmark::State& st) {
  std::vector<fs::path> ps(paths().begin(), paths().end());
  for (auto _ : st)
    for (const auto& p : ps) {
      auto n = p.filename();
      auto e = p.extension();
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(e);
    }
}

const std::string LEFT = "/home/user/projects/zelk/target/release/build/output-1.o";
const std::string RIGHT = "/home/user/projects/zelk/target/release/build/output-2.o";

void Compare_orva(benchmark::State& st) {
  Path a = P(LEFT), b = P(RIGHT);
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(a < b);
  }
}
void Compare_peer(benchmark::State& st) {
  fs::path a = LEFT, b = RIGHT;
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(a.compare(b) < 0);
  }
}

void Join_orva(benchmark::State& st) {
  Path base = P(LEFT);
  for (auto _ : st) {
    PathBuf j = base.join(Path("sub/file.txt"));
    benchmark::DoNotOptimize(j);
  }
}
void Join_peer(benchmark::State& st) {
  fs::path base = LEFT;
  for (auto _ : st) {
    fs::path j = base / "sub/file.txt";
    benchmark::DoNotOptimize(j);
  }
}

}  // namespace

BENCHMARK(Components_orva)->Name("PathComponents/orva");
BENCHMARK(ComponentsFromText_peer)->Name("PathComponents/peer");
BENCHMARK(Components_orva)->Name("PathComponentsPresplit/orva");
BENCHMARK(Components_peer)->Name("PathComponentsPresplit/peer");
BENCHMARK(FileNameExt_orva)->Name("PathFileNameExtension/orva");
BENCHMARK(FileNameExt_peer)->Name("PathFileNameExtension/peer");
BENCHMARK(Compare_orva)->Name("PathCompareLastComponent/orva");
BENCHMARK(Compare_peer)->Name("PathCompareLastComponent/peer");
BENCHMARK(Join_orva)->Name("PathJoin/orva");
BENCHMARK(Join_peer)->Name("PathJoin/peer");
