// Float formatting speed: shortest and fixed-precision output of random
// doubles (every magnitude) and of floats, ours through the formatting traits
// into a stack buffer, against std::to_chars, snprintf and {fmt}.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/float.hpp>

#include "support/sink.hpp"

#ifdef ORVA_BENCH_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

using orva::u16;
using orva::u32;
using orva::u64;

using BufSink = orva_test::BufferSink<512>;

// A xorshift step that updates the caller's state and returns it. A state of 0 would stay 0 for
// good, so the seed must be non-zero.
u64 next(u64& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// Random finite doubles over the whole exponent range, and computed-looking
// values of everyday magnitude (full 52-bit mantissas between about 1e-3 and
// 1e6) whose fixed form stays short.
std::vector<double> make_doubles(bool everyday) {
  std::vector<double> v;
  // A fixed seed, so every run formats the same values.
  u64 s = 0x243F6A8885A308D3ull;
  // The benchmark loops index with & 1023, which requires exactly 1024 values.
  while (v.size() < 1024) {
    // Clears the sign and the lowest exponent bit. The exponent field can then be at most 0x7FE,
    // never the 0x7FF of infinities and NaNs.
    u64 bits = next(s) & 0x7FEFFFFFFFFFFFFFull;
    // Keeps the 52 mantissa bits and draws a new biased exponent from 1013 to 1042, so values run
    // from 2^-10 (about 0.00098) to just under 2^20 (1048576).
    if (everyday) bits = (bits & 0x000FFFFFFFFFFFFFull) | ((1023 - 10 + next(s) % 30) << 52);
    const double x = std::bit_cast<double>(bits);
    // Zero has no digits to generate, so it is left out and another value is drawn.
    if (x != 0) v.push_back(x);
  }
  return v;
}
const std::vector<double> ANY = make_doubles(false);
// Has to be defined before FLOATS, which is computed from it; globals in one source file are
// initialised in order of definition.
const std::vector<double> EVERYDAY = make_doubles(true);
// Narrowing rounds each value to the nearest float; the everyday range is well inside what a float
// can hold.
std::vector<float> make_floats() {
  std::vector<float> v;
  for (double d : EVERYDAY) v.push_back(static_cast<float>(d));
  return v;
}
const std::vector<float> FLOATS = make_floats();

template <typename T>
void ours(benchmark::State& state, const std::vector<T>& values, bool precision) {
  BufSink sink;
  // With precision set, the flag and the value 6 ask for the same six decimals as the peers' %.6f.
  // Otherwise the flag stays clear and the shortest form is produced.
  const orva::fmt::FormattingOptions o{
      orva::fmt::FormattingOptions::DEFAULT_FLAGS |
          (precision ? orva::fmt::FormattingOptions::PRECISION_GIVEN : 0u),
      0, static_cast<u16>(precision ? 6 : 0)};
  size_t i = 0;
  for (auto _ : state) {
    // Rewinds the sink so that each value is written from the start of the same buffer.
    sink.len = 0;
    orva::fmt::Formatter f(orva::fmt::Write::of(sink), o);
    (void)orva::fmt::Display<T>::fmt(values[i++ & 1023], f);
    benchmark::DoNotOptimize(sink.buf);
  }
}

template <typename T>
void to_chars_shortest(benchmark::State& state, const std::vector<T>& values) {
  char buf[512];
  size_t i = 0;
  for (auto _ : state) {
    // Given a format but no precision, to_chars writes the shortest digits that read back to the
    // same value, without an exponent. Large doubles can need 309 digits before the point, hence
    // the 512-byte buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, values[i++ & 1023], std::chars_format::fixed);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buf);
  }
}

void to_chars_fixed6(benchmark::State& state, const std::vector<double>& values) {
  char buf[512];
  size_t i = 0;
  for (auto _ : state) {
    // The added precision argument asks for exactly six decimals instead of the shortest form.
    auto r = std::to_chars(buf, buf + sizeof buf, values[i++ & 1023], std::chars_format::fixed, 6);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buf);
  }
}

void snprintf_fixed6(benchmark::State& state, const std::vector<double>& values) {
  char buf[512];
  size_t i = 0;
  for (auto _ : state) {
    // Unlike to_chars, snprintf interprets its format string on every call and writes a
    // terminating zero; both are part of the measured cost.
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.6f", values[i++ & 1023]));
    benchmark::DoNotOptimize(buf);
  }
}

void BM_ShortestF64ToChars_orva(benchmark::State& s) { ours(s, EVERYDAY, false); }
void BM_ShortestF64ToChars_peer(benchmark::State& s) { to_chars_shortest(s, EVERYDAY); }
// Uses doubles of any magnitude, where the fixed form can run to hundreds of characters.
void BM_ShortestF64AnyToChars_orva(benchmark::State& s) { ours(s, ANY, false); }
void BM_ShortestF64AnyToChars_peer(benchmark::State& s) { to_chars_shortest(s, ANY); }
void BM_ShortestF32ToChars_orva(benchmark::State& s) { ours(s, FLOATS, false); }
void BM_ShortestF32ToChars_peer(benchmark::State& s) { to_chars_shortest(s, FLOATS); }
void BM_Fixed6F64ToChars_orva(benchmark::State& s) { ours(s, EVERYDAY, true); }
void BM_Fixed6F64ToChars_peer(benchmark::State& s) { to_chars_fixed6(s, EVERYDAY); }
// The same work as BM_Fixed6F64ToChars_orva, registered again so that snprintf has its own pair.
void BM_Fixed6F64Snprintf_orva(benchmark::State& s) { ours(s, EVERYDAY, true); }
void BM_Fixed6F64Snprintf_peer(benchmark::State& s) { snprintf_fixed6(s, EVERYDAY); }
BENCHMARK(BM_ShortestF64ToChars_orva)->Name("FloatShortestF64ToChars/orva");
BENCHMARK(BM_ShortestF64ToChars_peer)->Name("FloatShortestF64ToChars/peer");
BENCHMARK(BM_ShortestF64AnyToChars_orva)->Name("FloatShortestF64AnyMagnitudeToChars/orva");
BENCHMARK(BM_ShortestF64AnyToChars_peer)->Name("FloatShortestF64AnyMagnitudeToChars/peer");
BENCHMARK(BM_ShortestF32ToChars_orva)->Name("FloatShortestF32ToChars/orva");
BENCHMARK(BM_ShortestF32ToChars_peer)->Name("FloatShortestF32ToChars/peer");
BENCHMARK(BM_Fixed6F64ToChars_orva)->Name("FloatFixed6F64ToChars/orva");
BENCHMARK(BM_Fixed6F64ToChars_peer)->Name("FloatFixed6F64ToChars/peer");
BENCHMARK(BM_Fixed6F64Snprintf_orva)->Name("FloatFixed6F64Snprintf/orva");
BENCHMARK(BM_Fixed6F64Snprintf_peer)->Name("FloatFixed6F64Snprintf/peer");

#ifdef ORVA_BENCH_HAVE_FMT
// Only EVERYDAY values are passed in. In their range {} writes plain decimals, as our side does,
// whereas {fmt} switches to an exponent for very large or small numbers.
void fmt_peer(benchmark::State& state, const std::vector<double>& values, bool precision) {
  char buf[512];
  size_t i = 0;
  for (auto _ : state) {
    const double v = values[i++ & 1023];
    char* end = precision ? fmt::format_to(buf, "{:.6f}", v) : fmt::format_to(buf, "{}", v);
    benchmark::DoNotOptimize(end);
    benchmark::DoNotOptimize(buf);
  }
}
void BM_ShortestF64Fmt_orva(benchmark::State& s) { ours(s, EVERYDAY, false); }
void BM_ShortestF64Fmt_peer(benchmark::State& s) { fmt_peer(s, EVERYDAY, false); }
void BM_Fixed6F64Fmt_orva(benchmark::State& s) { ours(s, EVERYDAY, true); }
void BM_Fixed6F64Fmt_peer(benchmark::State& s) { fmt_peer(s, EVERYDAY, true); }
// These pairs exist only when {fmt} is available; their orva sides repeat the earlier measurements
// under matching names.
BENCHMARK(BM_ShortestF64Fmt_orva)->Name("FloatShortestF64Fmt/orva");
BENCHMARK(BM_ShortestF64Fmt_peer)->Name("FloatShortestF64Fmt/peer");
BENCHMARK(BM_Fixed6F64Fmt_orva)->Name("FloatFixed6F64Fmt/orva");
BENCHMARK(BM_Fixed6F64Fmt_peer)->Name("FloatFixed6F64Fmt/peer");
#endif

}  // namespace
