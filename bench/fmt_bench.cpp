// Formatting speed against {fmt} (runtime format strings and FMT_COMPILE) and
// snprintf. Each group renders the same values into a stack buffer (or, for
// the request, a fresh growable string) in both libraries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/format.hpp>

#include "support/sink.hpp"

#ifdef ORVA_BENCH_HAVE_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

namespace {

using orva::i128;
using orva::u128;
using orva::u64;

// A sink over a fixed buffer, as an embedded or stack user would have.
using BufSink = orva_test::BufferSink<256>;

// A xorshift generator with a fixed seed, so every run formats the same 1024 values. The state
// never reaches zero, because the three shift-and-xor steps map a nonzero value to a nonzero one.
std::vector<u64> make_u64s() {
  std::vector<u64> v;
  u64 x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 1024; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The low six bits of x choose how far it is shifted: 0 keeps the whole word, 60 keeps just
    // the top four bits, a value of at most 15. Only the stored copy is shifted, so the sequence
    // itself is undisturbed.
    v.push_back(x >> (x % 64));  // every magnitude
  }
  return v;
}
// Must stay above U32 and I128: their initialisers read it, and globals in one source file are
// initialised in order of definition.
const std::vector<u64> U64 = make_u64s();
std::vector<orva::u32> make_u32s() {
  std::vector<orva::u32> v;
  // The shift is 32 to 63, so the result fits in 32 bits and the cast drops nothing.
  for (u64 x : U64) v.push_back(static_cast<orva::u32>(x >> (x % 32 + 32)));  // every magnitude
  return v;
}
const std::vector<orva::u32> U32 = make_u32s();
std::vector<i128> make_i128s() {
  std::vector<i128> v;
  for (size_t i = 0; i < U64.size(); ++i) {
    // Neighbouring values form the high and low halves; the modulo pairs the last one, 1023, with
    // element 0.
    u128 u = (static_cast<u128>(U64[i]) << 64) | U64[(i + 1) % U64.size()];
    // The shift works on the unsigned type and brings in zeros, so a result can be negative only
    // when the shift is 0. A shift of 64 leaves just the high half.
    v.push_back(static_cast<i128>(u >> (U64[i] % 128)));
  }
  return v;
}
const std::vector<i128> I128 = make_i128s();

// Calls f once per timed iteration with an index that cycles through 0 to n - 1, so one iteration
// formats one value and the time is an average over the whole table. n must not be zero, because
// of the modulo. Both sides of a pair go through here and carry the same indexing cost.
template <typename F>
void each(benchmark::State& state, size_t n, F&& f) {
  size_t i = 0;
  for (auto _ : state) {
    f(i);
    i = (i + 1) % n;
  }
  // Set after the loop, when timing has stopped and the iteration count is final; items per second
  // are therefore formatted values per second.
  state.SetItemsProcessed(state.iterations());
}

// --- u64 decimal -------------------------------------------------------------
void U64_orva(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    // The sink is created in the timed body, so its construction counts, and no iteration sees the
    // text of the one before.
    BufSink b;
    (void)orva::fmt::write(orva::fmt::Write::of(b), ORVA_FORMAT_ARGS("{}", U64[i]));
    // Makes the buffer count as used; without it the compiler could drop the formatting whose
    // result nobody reads.
    benchmark::DoNotOptimize(b.buf);
  });
}
void U64_snprintf(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    // The cast gives %llu exactly the type it requires, however u64 is defined. The longest output
    // is 20 digits and the terminator, well inside 64 bytes.
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(U64[i]));
    benchmark::DoNotOptimize(buf);
  });
}
// --- u32 decimal -------------------------------------------------------------
void U32_orva(benchmark::State& s) {
  each(s, U32.size(), [](size_t i) {
    BufSink b;
    (void)orva::fmt::write(orva::fmt::Write::of(b), ORVA_FORMAT_ARGS("{}", U32[i]));
    benchmark::DoNotOptimize(b.buf);
  });
}
// --- i128 decimal ------------------------------------------------------------
void I128_orva(benchmark::State& s) {
  // The longest 128-bit decimal is 39 digits and a sign. Standard printf has no conversion for
  // this type, so its pairs are registered only when {fmt} is present.
  each(s, I128.size(), [](size_t i) {
    BufSink b;
    (void)orva::fmt::write(orva::fmt::Write::of(b), ORVA_FORMAT_ARGS("{}", I128[i]));
    benchmark::DoNotOptimize(b.buf);
  });
}
// --- {:#018x} ----------------------------------------------------------------
void Hex_orva(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    BufSink b;
    (void)orva::fmt::write(orva::fmt::Write::of(b), ORVA_FORMAT_ARGS("{:#018x}", U64[i]));
    benchmark::DoNotOptimize(b.buf);
  });
}
void Hex_snprintf(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    // The width of 18 includes the 0x prefix, which leaves 16 digits: 255 gives
    // 0x00000000000000ff. For 0, printf's # flag adds no prefix and the field is eighteen zeros.
    std::snprintf(buf, sizeof buf, "%#018llx", static_cast<unsigned long long>(U64[i]));
    benchmark::DoNotOptimize(buf);
  });
}

// --- "id={} name={:>10} v={:#x}\n" into a new growable string -----------------
const char* const NAMES[4] = {"alice", "bob", "charlotte", "dmitri"};
void Request_orva(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    // The string is created and destroyed within the iteration, so its memory management is part
    // of the time. The id is at most 99999, i & 3 cycles through the four names, and the cast
    // keeps the low 32 bits.
    orva::string::String out = orva::fmt::format::format_inner(
        ORVA_FORMAT_ARGS("id={} name={:>10} v={:#x}\n", U64[i] % 100000,
                         orva::Str::from_cstr(NAMES[i & 3]), static_cast<unsigned>(U64[i])));
    benchmark::DoNotOptimize(out.as_str().ptr);
  });
}
void Request_snprintf(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[128];
    // The longest line is 38 characters: five id digits, a name padded to 10 and 0x with eight
    // digits. It fits in buf, so n is also the number of characters really stored; for a truncated
    // line snprintf would return the full length and the copy below would read past the buffer.
    int n = std::snprintf(buf, sizeof buf, "id=%llu name=%10s v=%#x\n",
                          static_cast<unsigned long long>(U64[i] % 100000), NAMES[i & 3],
                          static_cast<unsigned>(U64[i]));
    // The copy gives this side a growable string as its result too, so both sides pay for
    // producing one.
    std::string out(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(out.data());
  });
}

#ifdef ORVA_BENCH_HAVE_FMT
void Request_fmt_runtime(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    // fmt::runtime leaves the format string to be parsed on each call.
    std::string out = fmt::format(fmt::runtime("id={} name={:>10} v={:#x}\n"), U64[i] % 100000,
                                  NAMES[i & 3], static_cast<unsigned>(U64[i]));
    benchmark::DoNotOptimize(out.data());
  });
}
void Request_fmt_compile(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    // FMT_COMPILE turns the format string into code at compile time, so no parsing is left for the
    // loop.
    std::string out = fmt::format(FMT_COMPILE("id={} name={:>10} v={:#x}\n"), U64[i] % 100000,
                                  NAMES[i & 3], static_cast<unsigned>(U64[i]));
    benchmark::DoNotOptimize(out.data());
  });
}
void U64_fmt_runtime(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    // format_to writes no terminating NUL; the returned end is what marks the length.
    auto end = fmt::format_to(buf, fmt::runtime("{}"), U64[i]);
    benchmark::DoNotOptimize(end);
  });
}
void U64_fmt_compile(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    auto end = fmt::format_to(buf, FMT_COMPILE("{}"), U64[i]);
    benchmark::DoNotOptimize(end);
  });
}
void U32_fmt_compile(benchmark::State& s) {
  each(s, U32.size(), [](size_t i) {
    char buf[64];
    auto end = fmt::format_to(buf, FMT_COMPILE("{}"), U32[i]);
    benchmark::DoNotOptimize(end);
  });
}
void I128_fmt_runtime(benchmark::State& s) {
  each(s, I128.size(), [](size_t i) {
    char buf[64];
    // 64 bytes hold the longest value, 40 characters with its sign.
    auto end = fmt::format_to(buf, fmt::runtime("{}"), I128[i]);
    benchmark::DoNotOptimize(end);
  });
}
void I128_fmt_compile(benchmark::State& s) {
  each(s, I128.size(), [](size_t i) {
    char buf[64];
    auto end = fmt::format_to(buf, FMT_COMPILE("{}"), I128[i]);
    benchmark::DoNotOptimize(end);
  });
}
void Hex_fmt_runtime(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    auto end = fmt::format_to(buf, fmt::runtime("{:#018x}"), U64[i]);
    benchmark::DoNotOptimize(end);
  });
}
void Hex_fmt_compile(benchmark::State& s) {
  each(s, U64.size(), [](size_t i) {
    char buf[64];
    auto end = fmt::format_to(buf, FMT_COMPILE("{:#018x}"), U64[i]);
    benchmark::DoNotOptimize(end);
  });
}
#endif

}  // namespace

// The reporter in bench/main.cpp pairs results by the text before the first slash, then looks for
// "orva" and "peer" after it. Both names of a pair must match exactly up to the slash, or no ratio
// is printed.
BENCHMARK(U64_orva)->Name("U64Decimal.vs_snprintf/orva");
BENCHMARK(U64_snprintf)->Name("U64Decimal.vs_snprintf/peer");
BENCHMARK(Hex_orva)->Name("Hex018.vs_snprintf/orva");
BENCHMARK(Hex_snprintf)->Name("Hex018.vs_snprintf/peer");
BENCHMARK(Request_orva)->Name("Request.vs_snprintf/orva");
BENCHMARK(Request_snprintf)->Name("Request.vs_snprintf/peer");
#ifdef ORVA_BENCH_HAVE_FMT
// The same function is registered again under each group, since a ratio needs its own orva entry;
// it is measured anew each time.
BENCHMARK(U64_orva)->Name("U64Decimal.vs_fmt_runtime/orva");
BENCHMARK(U64_fmt_runtime)->Name("U64Decimal.vs_fmt_runtime/peer");
BENCHMARK(U64_orva)->Name("U64Decimal.vs_fmt_compile/orva");
BENCHMARK(U64_fmt_compile)->Name("U64Decimal.vs_fmt_compile/peer");
BENCHMARK(U32_orva)->Name("U32Decimal.vs_fmt_compile/orva");
BENCHMARK(U32_fmt_compile)->Name("U32Decimal.vs_fmt_compile/peer");
BENCHMARK(I128_orva)->Name("I128Decimal.vs_fmt_runtime/orva");
BENCHMARK(I128_fmt_runtime)->Name("I128Decimal.vs_fmt_runtime/peer");
BENCHMARK(I128_orva)->Name("I128Decimal.vs_fmt_compile/orva");
BENCHMARK(I128_fmt_compile)->Name("I128Decimal.vs_fmt_compile/peer");
BENCHMARK(Hex_orva)->Name("Hex018.vs_fmt_runtime/orva");
BENCHMARK(Hex_fmt_runtime)->Name("Hex018.vs_fmt_runtime/peer");
BENCHMARK(Hex_orva)->Name("Hex018.vs_fmt_compile/orva");
BENCHMARK(Hex_fmt_compile)->Name("Hex018.vs_fmt_compile/peer");
BENCHMARK(Request_orva)->Name("Request.vs_fmt_runtime/orva");
BENCHMARK(Request_fmt_runtime)->Name("Request.vs_fmt_runtime/peer");
BENCHMARK(Request_orva)->Name("Request.vs_fmt_compile/orva");
BENCHMARK(Request_fmt_compile)->Name("Request.vs_fmt_compile/peer");
#endif
