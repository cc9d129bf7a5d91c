// Parsing speed against the C and C++ libraries: integers against strtoull
// and std::from_chars, floats against strtod and std::from_chars, on the
// same texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <orva/num/parse.hpp>

namespace {

using orva::Str;
using orva::u64;

std::vector<std::string> make_ints() {
  std::mt19937_64 rng(1);
  std::vector<std::string> v;
  // Shifting by 0 to 63 bits varies the length of the numbers: a shift of 0 can leave up to 20
  // digits, a shift of 63 leaves only 0 or 1. Unshifted values would nearly all have 19 or 20
  // digits. The fixed seed gives the same texts on every run.
  for (int i = 0; i < 1024; ++i) v.push_back(std::to_string(rng() >> (rng() % 64)));
  return v;
}
std::vector<std::string> make_short_ints() {
  std::mt19937_64 rng(2);
  std::vector<std::string> v;
  // Values run from 0 to 99999, so the texts have one to five digits, and about nine in ten have
  // five.
  for (int i = 0; i < 1024; ++i) v.push_back(std::to_string(rng() % 100000));
  return v;
}
std::vector<std::string> make_doubles() {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < 1024; ++i) {
    // Seventeen significant digits are enough to identify any double exactly, so these texts are
    // close to the longest that a round-trip print produces.
    std::snprintf(buf, sizeof buf, "%.17g", d(rng));
    v.push_back(buf);
  }
  return v;
}
std::vector<std::string> make_short_doubles() {
  std::mt19937_64 rng(4);
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < 1024; ++i) {
    // The zero padding keeps two decimals: 42 and 7 give "42.07", not "42.7". The longest text is
    // seven characters, such as "9999.99".
    std::snprintf(buf, sizeof buf, "%u.%02u", unsigned(rng() % 10000), unsigned(rng() % 100));
    v.push_back(buf);
  }
  return v;
}
// Each text is "0.", one hundred random digits and "e-300", 107 characters in all. That is far
// more digits than a double or a 64-bit integer can hold, so a parser must deal with the excess
// and still round correctly. The values stay below 1e-300 but, barring a long run of leading
// zeros, above the smallest normal double, about 2.2e-308.
std::vector<std::string> make_long_doubles() {
  std::mt19937_64 rng(5);
  std::vector<std::string> v;
  for (int i = 0; i < 256; ++i) {
    std::string s = "0.";
    for (int j = 0; j < 100; ++j) s += char('0' + rng() % 10);
    v.push_back(s + "e-300");
  }
  return v;
}

// These tables are filled during static initialization, before any benchmark runs, so generating
// them is never timed. Both sides of a pair read the same table.
const std::vector<std::string> INTS = make_ints();
const std::vector<std::string> SHORT_INTS = make_short_ints();
const std::vector<std::string> DOUBLES = make_doubles();
const std::vector<std::string> SHORT_DOUBLES = make_short_doubles();
const std::vector<std::string> LONG_DOUBLES = make_long_doubles();

// The shared timed loop: one iteration parses the whole table, and each result goes through
// DoNotOptimize so that the parse is not discarded.
template <typename F>
void each(benchmark::State& state, const std::vector<std::string>& texts, F&& f) {
  for (auto _ : state)
    for (const std::string& s : texts) benchmark::DoNotOptimize(f(s));
  // Counting texts rather than iterations makes the reported rate per text, so the 256-entry table
  // can be compared with the 1024-entry ones.
  state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}

u64 orva_u64(const std::string& s) { return orva::num::from_str<u64>(Str(s)).value(); }
// from_chars takes a pointer range and leaves v unchanged when it fails, so v starts at 0 to have
// a defined value in that case.
u64 fc_u64(const std::string& s) {
  u64 v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}
double orva_f64(const std::string& s) { return orva::num::from_str<double>(Str(s)).value(); }
// With no format argument, from_chars accepts both fixed and exponent notation, which "%.17g" can
// produce for values near zero.
double fc_f64(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

void bench_u64_orva(benchmark::State& st) { each(st, INTS, orva_u64); }
void bench_u64_strtoull(benchmark::State& st) {
  each(st, INTS, [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); });
}
void bench_u64_fc(benchmark::State& st) { each(st, INTS, fc_u64); }
void bench_short_u64_orva(benchmark::State& st) { each(st, SHORT_INTS, orva_u64); }
void bench_short_u64_fc(benchmark::State& st) { each(st, SHORT_INTS, fc_u64); }
void bench_hex_orva(benchmark::State& st) {
  each(st, INTS,
       [](const std::string& s) { return orva::num::from_str_radix<u64>(Str(s), 16).value(); });
}
void bench_hex_strtoull(benchmark::State& st) {
  each(st, INTS, [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 16); });
}
// The texts are the same ones used for u64, so every value fits in 64 bits; what is measured is
// the cost of the wider result type, not of longer input.
void bench_i128_orva(benchmark::State& st) {
  each(st, INTS,
       [](const std::string& s) { return orva::num::from_str<orva::i128>(Str(s)).value(); });
}
void bench_i128_strtoll(benchmark::State& st) {
  // The widest C parser there is.
  each(st, INTS, [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); });
}

void bench_f64_orva(benchmark::State& st) { each(st, DOUBLES, orva_f64); }
void bench_f64_strtod(benchmark::State& st) {
  each(st, DOUBLES, [](const std::string& s) { return std::strtod(s.c_str(), nullptr); });
}
void bench_f64_fc(benchmark::State& st) { each(st, DOUBLES, fc_f64); }
void bench_short_f64_orva(benchmark::State& st) { each(st, SHORT_DOUBLES, orva_f64); }
void bench_short_f64_fc(benchmark::State& st) { each(st, SHORT_DOUBLES, fc_f64); }
void bench_long_f64_orva(benchmark::State& st) { each(st, LONG_DOUBLES, orva_f64); }
void bench_long_f64_strtod(benchmark::State& st) {
  each(st, LONG_DOUBLES, [](const std::string& s) { return std::strtod(s.c_str(), nullptr); });
}
// The double texts are reused, so each one carries more digits than a float can keep and has to be
// rounded.
void bench_f32_orva(benchmark::State& st) {
  each(st, DOUBLES,
       [](const std::string& s) { return orva::num::from_str<float>(Str(s)).value(); });
}
// strtof rounds straight to float; strtod followed by a narrowing cast would round twice and could
// give a different result.
void bench_f32_strtof(benchmark::State& st) {
  each(st, DOUBLES, [](const std::string& s) { return std::strtof(s.c_str(), nullptr); });
}

// Names pair up by the part before the slash, with "/orva" and "/peer" as the two sides.
// bench_u64_orva and bench_f64_orva are registered twice under different names, so that each of
// their two peers has its own partner.
BENCHMARK(bench_u64_orva)->Name("ParseU64VsStrtoull/orva");
BENCHMARK(bench_u64_strtoull)->Name("ParseU64VsStrtoull/peer");
BENCHMARK(bench_u64_orva)->Name("ParseU64VsFromChars/orva");
BENCHMARK(bench_u64_fc)->Name("ParseU64VsFromChars/peer");
BENCHMARK(bench_short_u64_orva)->Name("ParseShortU64VsFromChars/orva");
BENCHMARK(bench_short_u64_fc)->Name("ParseShortU64VsFromChars/peer");
BENCHMARK(bench_hex_orva)->Name("ParseHexU64VsStrtoull/orva");
BENCHMARK(bench_hex_strtoull)->Name("ParseHexU64VsStrtoull/peer");
BENCHMARK(bench_i128_orva)->Name("ParseI128VsStrtoull/orva");
BENCHMARK(bench_i128_strtoll)->Name("ParseI128VsStrtoull/peer");
BENCHMARK(bench_f64_orva)->Name("ParseF64VsStrtod/orva");
BENCHMARK(bench_f64_strtod)->Name("ParseF64VsStrtod/peer");
BENCHMARK(bench_f64_orva)->Name("ParseF64VsFromChars/orva");
BENCHMARK(bench_f64_fc)->Name("ParseF64VsFromChars/peer");
BENCHMARK(bench_short_f64_orva)->Name("ParseShortF64VsFromChars/orva");
BENCHMARK(bench_short_f64_fc)->Name("ParseShortF64VsFromChars/peer");
BENCHMARK(bench_long_f64_orva)->Name("ParseLongF64VsStrtod/orva");
BENCHMARK(bench_long_f64_strtod)->Name("ParseLongF64VsStrtod/peer");
BENCHMARK(bench_f32_orva)->Name("ParseF32VsStrtof/orva");
BENCHMARK(bench_f32_strtof)->Name("ParseF32VsStrtof/peer");

}  // namespace
