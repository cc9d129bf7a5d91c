// Demangling the names a backtrace shows. The peer is the C++ runtime's
// __cxa_demangle on Itanium names of the same paths (another scheme doing
// the same job), with a reused output buffer; ours recognises and displays
// into a reused string. Structured names have no peer and run alone.
#include <benchmark/benchmark.h>

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <orva/backtrace/demangle.hpp>

#include "support/sink.hpp"

namespace {

namespace dm = orva::backtrace::demangle;

const std::vector<std::string> LEGACY = {
    "_ZN4orva2io5stdio6_print17h5f3a0c1d2e4b6a78E",
    "_ZN4orva3fmt5write17h0123456789abcdefE",
    "_ZN4orva7raw_vec11finish_grow17h89ab01cd23ef4567E",
    "_ZN4orva2rt19lang_start_internal28_$u7b$$u7b$closure$u7d$$u7d$17hfedcba9876543210E",
    "_ZN4tour6worker3run17h1111222233334444E",
};
const std::vector<std::string> ITANIUM = {
    "_ZN4orva2io5stdio6_printEv",      "_ZN4orva3fmt5writeEv",
    "_ZN4orva7raw_vec11finish_growEv", "_ZN4orva2rt19lang_start_internal7closureEv",
    "_ZN4tour6worker3runEv",
};
const std::vector<std::string> STRUCTURED = {
    "_JNvNtNtCs1234_4orva2io5stdio6__print",
    "_JNCNvCs4fqI2P2rA04_4tour4main0",
    "_JINvNtCs1234_4orva3vec3newTmRL_eEE",
    "_JNvXs_NtCs9_4orva3fmtNtB4_5ErrorNtB4_7Display3fmt",
};

void run_orva(benchmark::State& st, const std::vector<std::string>& names) {
  orva_test::StringSink s;
  orva::fmt::FormattingOptions o = orva::fmt::FormattingOptions::new_();
  o.set_flag(orva::fmt::FormattingOptions::ALTERNATE, true);
  for (auto _ : st)
    for (const auto& n : names) {
      s.out.clear();
      orva::fmt::Formatter f(orva::fmt::Write::of(s), o);
      dm::Demangle d = dm::demangle(orva::Str(n));
      benchmark::DoNotOptimize(orva::fmt::Display<dm::Demangle>::fmt(d, f));
      benchmark::DoNotOptimize(s.out.data());
    }
}

void Demangle_orva(benchmark::State& st) { run_orva(st, LEGACY); }

void Demangle_peer(benchmark::State& st) {
  size_t cap = 256;
  char* buf = static_cast<char*>(malloc(cap));
  for (auto _ : st)
    for (const auto& n : ITANIUM) {
      int status = 0;
      buf = abi::__cxa_demangle(n.c_str(), buf, &cap, &status);
      benchmark::DoNotOptimize(buf);
    }
  free(buf);
}

void DemangleStructured_orva(benchmark::State& st) { run_orva(st, STRUCTURED); }

BENCHMARK(Demangle_orva)->Name("Demangle/orva");
BENCHMARK(Demangle_peer)->Name("Demangle/peer");
BENCHMARK(DemangleStructured_orva)->Name("DemangleStructured/orva");

}  // namespace
