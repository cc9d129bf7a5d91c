// The DWARF reader on a large debug-info object: 64 return addresses looked
// up cold (context built, every unit parse included) and warm, against
// addr2line -f -i and llvm-symbolizer on the same addresses. A peer's cold
// time is its run over the addresses minus its run over no input (its own
// start-up); its warm time per address is its run over the addresses twice
// minus its run over them once. All times are wall-clock (the peers are
// other processes).
//
// The object is $ORVA_DWARF_BENCH_OBJECT, or else the test binary of the
// default build (build/tests/orva_tests, over 70 MB of .debug_info).
#include <benchmark/benchmark.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosted/backtrace/symbolize/dwarf/context.hpp"

namespace {

namespace dw = orva::backtrace::symbolize::dwarf;

// What all the benchmarks share: the mapped file, views of its debug sections, the addresses to
// look up and the input lists for the peers. The views point into the mapping, which is kept until
// the process ends. The rest may be used only when ok is true; path is set even on failure.
struct Object {
  std::string path;
  const uint8_t* base = nullptr;
  size_t size = 0;
  dw::Sections sections{};
  std::vector<uint64_t> addrs;
  std::string list_once, list_twice, list_empty;
  bool ok = false;
};

// Without the variable, the path is derived from this source file's location:
// /x/bench/dwarf_bench.cpp gives /x/build/tests/orva_tests.
std::string default_object() {
  if (const char* p = std::getenv("ORVA_DWARF_BENCH_OBJECT")) return p;
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/build/tests/orva_tests";
}

// Prepares the object on the first call. Every early return leaves ok false, which usable() turns
// into a skipped benchmark.
const Object& object() {
  static Object o;
  static bool tried = false;
  if (tried) return o;
  // Set before the work starts, so a failed attempt is remembered and not repeated by each
  // benchmark.
  tried = true;
  o.path = default_object();
  int fd = open(o.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return o;
  o.size = static_cast<size_t>(st.st_size);
  void* m = mmap(nullptr, o.size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (m == MAP_FAILED) return o;
  o.base = static_cast<const uint8_t*>(m);
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(o.base);
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(o.base + eh->e_shoff);
  // Section names are offsets into the string table whose section index is e_shstrndx.
  const char* names = reinterpret_cast<const char*>(o.base + sh[eh->e_shstrndx].sh_offset);
  std::vector<std::pair<uint64_t, uint64_t>> funcs;
  for (int i = 0; i < eh->e_shnum; ++i) {
    std::string n = names + sh[i].sh_name;
    // A NOBITS section has a size but no bytes in the file, so its view gets length 0.
    orva::Bytes b(o.base + sh[i].sh_offset, sh[i].sh_type == SHT_NOBITS ? 0 : sh[i].sh_size);
    if (n == ".debug_abbrev") o.sections.abbrev = b;
    if (n == ".debug_addr") o.sections.addr = b;
    if (n == ".debug_aranges") o.sections.aranges = b;
    if (n == ".debug_info") o.sections.info = b;
    if (n == ".debug_line") o.sections.line = b;
    if (n == ".debug_line_str") o.sections.line_str = b;
    if (n == ".debug_loclists") o.sections.loclists = b;
    if (n == ".debug_ranges") o.sections.ranges = b;
    if (n == ".debug_rnglists") o.sections.rnglists = b;
    if (n == ".debug_str") o.sections.str = b;
    if (n == ".debug_str_offsets") o.sections.str_offsets = b;
    // The symbol table supplies functions as pairs of start address and size. Those of 16 bytes or
    // less, including undefined symbols of size 0, are left out.
    if (sh[i].sh_type == SHT_SYMTAB) {
      auto* syms = reinterpret_cast<const Elf64_Sym*>(o.base + sh[i].sh_offset);
      for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k)
        if (ELF64_ST_TYPE(syms[k].st_info) == STT_FUNC && syms[k].st_size > 16)
          funcs.push_back({syms[k].st_value, syms[k].st_size});
    }
  }
  // The lookups need debug info to read and at least 64 functions to draw from.
  if (o.sections.info.len == 0 || funcs.size() < 64) return o;
  // 64 addresses spread over the whole program, inside functions, as
  // return addresses minus one would be.
  for (size_t i = 0; i < 64; ++i) {
    auto [a, s] = funcs[(i * funcs.size()) / 64 + (i * 7) % 13];
    // The middle of the function: a start of 0x1000 with size 0x40 gives 0x1020.
    o.addrs.push_back(a + s / 2);
  }
  // The peers read addresses from standard input, so the three lists are written as files that the
  // shell can redirect.
  char tmpl[] = "/tmp/orva_dwarf_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return o;
  o.list_once = std::string(tmpl) + "/once";
  o.list_twice = std::string(tmpl) + "/twice";
  o.list_empty = std::string(tmpl) + "/empty";
  FILE* f1 = fopen(o.list_once.c_str(), "w");
  FILE* f2 = fopen(o.list_twice.c_str(), "w");
  FILE* f3 = fopen(o.list_empty.c_str(), "w");
  if (!f1 || !f2 || !f3) return o;
  // Round 0 writes to both lists and round 1 only to the second, giving 64 and 128 lines. The
  // repeat is a whole second pass, so each address comes back after all the others.
  for (int r = 0; r < 2; ++r)
    for (uint64_t a : o.addrs) {
      if (r == 0) fprintf(f1, "0x%llx\n", static_cast<unsigned long long>(a));
      fprintf(f2, "0x%llx\n", static_cast<unsigned long long>(a));
    }
  // Closing flushes the buffered lines; the peers open these files by name and must find them
  // complete.
  fclose(f1);
  fclose(f2);
  fclose(f3);
  o.ok = true;
  return o;
}

// Wall-clock time of one shell command, or -1 if it did not exit with status 0. The cost of
// starting the shell is included, but it drops out when callers subtract two runs.
double seconds_of(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system((cmd + " > /dev/null 2>&1").c_str());
  auto t1 = std::chrono::steady_clock::now();
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// -f asks for function names and -i for inlined frames. A peer name other than addr2line selects
// llvm-symbolizer.
std::string peer_command(const std::string& peer, const Object& o, const std::string& list) {
  if (peer == "addr2line") return "addr2line -f -i -e " + o.path + " < " + list;
  return "llvm-symbolizer --obj=" + o.path + " -f -i < " + list;
}

// On false the benchmark has already been marked as skipped, and the caller has to return without
// running its loop.
bool usable(benchmark::State& state, const Object& o) {
  if (!o.ok) {
    state.SkipWithError(("no debug-info object at " + o.path).c_str());
    return false;
  }
  return true;
}

// Creates and drops a context on every call, so no parsed unit carries over to the next one. The
// file mapping does carry over. The frame count is returned to keep the lookups from being
// optimised away.
size_t cold_once(const Object& o) {
  dw::Context* cx = dw::new_context(o.sections, nullptr, nullptr);
  size_t frames = 0;
  for (uint64_t a : o.addrs) frames += dw::find_frames(*cx, a, [](const dw::Frame&) {});
  dw::drop_context(cx);
  return frames;
}

void DwarfCold(benchmark::State& state) {
  const Object& o = object();
  if (!usable(state, o)) return;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cold_once(o));
    auto t1 = std::chrono::steady_clock::now();
    // The registrations use UseManualTime, so this value is what gets reported for the iteration.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

void PeerCold(benchmark::State& state, const char* peer) {
  const Object& o = object();
  if (!usable(state, o)) return;
  for (auto _ : state) {
    double full = seconds_of(peer_command(peer, o, o.list_once));
    double empty = seconds_of(peer_command(peer, o, o.list_empty));
    if (full < 0 || empty < 0) {
      state.SkipWithError((std::string(peer) + " failed").c_str());
      return;
    }
    // Noise can make the empty run the longer one, and the result is then held at 0. With full =
    // 0.50 s and empty = 0.10 s the iteration counts as 0.40 s.
    state.SetIterationTime(full > empty ? full - empty : 0);
  }
}

void DwarfWarm(benchmark::State& state) {
  const Object& o = object();
  if (!usable(state, o)) return;
  dw::Context* cx = dw::new_context(o.sections, nullptr, nullptr);
  // An untimed pass over the same addresses, so that the timed lookups find the context already
  // used for each of them.
  for (uint64_t a : o.addrs) dw::find_frames(*cx, a, [](const dw::Frame&) {});
  // A single pass would be short against the clock calls around it, so each iteration times many.
  constexpr int ROUNDS = 1000;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    size_t frames = 0;
    for (int r = 0; r < ROUNDS; ++r)
      for (uint64_t a : o.addrs) frames += dw::find_frames(*cx, a, [](const dw::Frame&) {});
    benchmark::DoNotOptimize(frames);
    auto t1 = std::chrono::steady_clock::now();
    // Divides by the 64 * 1000 = 64,000 lookups to get the time per address: 6.4 ms in total
    // becomes 0.1 microseconds.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / (64.0 * ROUNDS));
  }
  dw::drop_context(cx);
}

// Start-up and first-time parsing occur in both runs, so the difference is the cost of the second
// pass.
void PeerWarm(benchmark::State& state, const char* peer) {
  const Object& o = object();
  if (!usable(state, o)) return;
  for (auto _ : state) {
    double twice = seconds_of(peer_command(peer, o, o.list_twice));
    double once = seconds_of(peer_command(peer, o, o.list_once));
    if (twice < 0 || once < 0) {
      state.SkipWithError((std::string(peer) + " failed").c_str());
      return;
    }
    // The longer list has 64 more addresses: 0.564 s against 0.500 s gives 1 ms per address. A
    // negative difference counts as 0.
    state.SetIterationTime(twice > once ? (twice - once) / 64 : 0);
  }
}

// Cold runs parse hundreds of megabytes and the peers are processes: a few
// iterations say enough. Both sides of a pair run the same number of
// iterations, so that their names pair up in the ratio table.
BENCHMARK(DwarfCold)
    ->Name("DwarfColdVsAddr2line/orva")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The last macro argument is passed to PeerCold as peer, and Name replaces the generated benchmark
// name.
BENCHMARK_CAPTURE(PeerCold, addr2line, "addr2line")
    ->Name("DwarfColdVsAddr2line/peer")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DwarfCold)
    ->Name("DwarfColdVsLlvmSymbolizer/orva")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerCold, llvm, "llvm-symbolizer")
    ->Name("DwarfColdVsLlvmSymbolizer/peer")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Warm results are times per address, not per pass, hence the smaller unit.
BENCHMARK(DwarfWarm)
    ->Name("DwarfWarmVsAddr2line/orva")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PeerWarm, addr2line, "addr2line")
    ->Name("DwarfWarmVsAddr2line/peer")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DwarfWarm)
    ->Name("DwarfWarmVsLlvmSymbolizer/orva")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
// Must keep the same iteration count as the orva entry before it for the two names to pair up.
BENCHMARK_CAPTURE(PeerWarm, llvm, "llvm-symbolizer")
    ->Name("DwarfWarmVsLlvmSymbolizer/peer")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
