// Byte search, substring search and character counting: ours against glibc
// (memchr, memrchr, memmem), std::string_view::find,
// std::boyer_moore_horspool_searcher, and plain and AVX2 counting loops.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include <orva/slice/memchr.hpp>
#include <orva/str/count.hpp>
#include <orva/str/pattern.hpp>

namespace {

using orva::Str;
namespace pattern = orva::str::pattern;

// --- byte search: 64 KiB, the only hit at the far end ----------------------
constexpr size_t BYTE_LEN = 64 * 1024;

// Built once on the first call and then shared, so callers copy it before planting a hit. The text
// holds only the letters a to z, which means '#' cannot turn up early, and the fixed seed gives
// the same bytes in every run.
const std::string& byte_text() {
  static const std::string t = [] {
    std::string s(BYTE_LEN, 'a');
    std::mt19937 rng(1);
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  }();
  return t;
}

void ByteFwd_orva(benchmark::State& st) {
  std::string t = byte_text();
  // With the one hit in the last byte, a forward search has to pass 65,535 others first. Planting
  // it in a copy leaves the shared text without a '#'.
  t.back() = '#';
  for (auto _ : st) {
    auto r = orva::slice::memchr::memchr('#', orva::Bytes(t));
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(st.iterations() * BYTE_LEN);
}
void ByteFwd_peer(benchmark::State& st) {
  std::string t = byte_text();
  t.back() = '#';
  for (auto _ : st) benchmark::DoNotOptimize(::memchr(t.data(), '#', t.size()));
  st.SetBytesProcessed(st.iterations() * BYTE_LEN);
}
void ByteBack_orva(benchmark::State& st) {
  std::string t = byte_text();
  // The mirror image of the forward case: a search from the end meets the hit only at index 0.
  t.front() = '#';
  for (auto _ : st) {
    auto r = orva::slice::memchr::memrchr('#', orva::Bytes(t));
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(st.iterations() * BYTE_LEN);
}
void ByteBack_peer(benchmark::State& st) {
  std::string t = byte_text();
  t.front() = '#';
  for (auto _ : st) benchmark::DoNotOptimize(::memrchr(t.data(), '#', t.size()));
  st.SetBytesProcessed(st.iterations() * BYTE_LEN);
}

// --- substring search: 1 MiB of word-like text, the needle at the end --------
constexpr size_t TEXT_LEN = 1024 * 1024;

// Equal arguments give equal text, so a case can be rebuilt exactly. Words are appended until the
// length is reached and the surplus is cut off, so the last word may be incomplete.
std::string words(size_t len, unsigned seed) {
  static const char* vocab[] = {"the ",   "of ",     "and ",    "to ",     "in ",      "is ",
                                "that ",  "for ",    "it ",     "with ",   "as ",      "was ",
                                "on ",    "search ", "string ", "needle ", "runtime ", "library ",
                                "value ", "error ",  "window ", "period ", "shift ",   "byte "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < len) s += vocab[rng() % (sizeof vocab / sizeof *vocab)];
  s.resize(len);
  return s;
}

struct Case {
  std::string hay, needle;
};

// A needle of n bytes in the style of the text that occurs only at the end.
Case make_case(size_t n) {
  Case c;
  c.hay = words(TEXT_LEN, 2);
  // Seeds start at 3 because the body was made with 2. The vocabulary is all lower case, so a
  // candidate with a Z in it cannot occur in the body; the find confirms that before the needle is
  // accepted.
  for (unsigned seed = 3;; ++seed) {
    std::string cand = words(n, seed);
    cand[n / 2] = 'Z';  // keeps it out of the text body
    if (c.hay.find(cand) == std::string::npos) {
      c.needle = cand;
      break;
    }
  }
  // Overwrites the tail rather than appending, so the haystack stays at TEXT_LEN and the
  // throughput figures hold. A 16-byte needle then starts at 1,048,576 - 16 = 1,048,560.
  c.hay.replace(c.hay.size() - n, n, c.needle);
  return c;
}

// The classic bad case of naive search: a long run of one letter and a
// needle that differs only in its last byte.
Case periodic_case() {
  Case c;
  c.hay.assign(TEXT_LEN, 'a');
  // 63 letters and the final b make 64 bytes, the length replaced below. Each window before the
  // match is all a's, so a left-to-right comparison agrees on 63 bytes before it fails.
  c.needle.assign(63, 'a');
  c.needle += 'b';
  c.hay.replace(c.hay.size() - 64, 64, c.needle);
  return c;
}

// Worse still for a first-and-last-byte prefilter: every window passes it and
// the mismatch is in the middle.
Case periodic_mid_case() {
  Case c;
  c.hay.assign(TEXT_LEN, 'a');
  // 31 + 1 + 32 = 64 bytes, with the b at index 31. First and last byte are both a, so checking
  // the two ends does not rule out a window of plain a's.
  c.needle = std::string(31, 'a') + "b" + std::string(32, 'a');
  c.hay.replace(c.hay.size() - 64, 64, c.needle);
  return c;
}

// The index is not checked and must be 0 to 4, in the order of this array, which the registrations
// at the end rely on. The first call builds all five cases; callers fetch theirs before the timed
// loop, so that work is not measured.
const Case& get_case(int which) {
  static const Case cases[] = {make_case(4), make_case(16), make_case(64), periodic_case(),
                               periodic_mid_case()};
  return cases[which];
}

void Substr_orva(benchmark::State& st, int which) {
  const Case& c = get_case(which);
  for (auto _ : st) {
    // Made anew in each iteration, so whatever preparation the searcher does for the needle counts
    // towards its time.
    pattern::StrSearcher s = pattern::StrSearcher::new_(Str(c.hay), Str(c.needle));
    auto r = s.next_match();
    // The empty result is tested first, since r may only be dereferenced when there is a match.
    // The right answer is the planted one at the very end.
    if (!r || r->start != c.hay.size() - c.needle.size()) st.SkipWithError("wrong match");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(st.iterations() * TEXT_LEN);
}
void Contains_orva(benchmark::State& st, int which) {
  const Case& c = get_case(which);
  for (auto _ : st) {
    // Takes the needle first and the haystack second, the reverse of the searcher above, and
    // answers only whether there is a match.
    bool r = pattern::is_contained_in(Str(c.needle), Str(c.hay));
    if (!r) st.SkipWithError("not found");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(st.iterations() * TEXT_LEN);
}
void Memmem_peer(benchmark::State& st, int which) {
  const Case& c = get_case(which);
  for (auto _ : st)
    benchmark::DoNotOptimize(
        ::memmem(c.hay.data(), c.hay.size(), c.needle.data(), c.needle.size()));
  st.SetBytesProcessed(st.iterations() * TEXT_LEN);
}
void Find_peer(benchmark::State& st, int which) {
  const Case& c = get_case(which);
  // The views point into the static case, so nothing is copied, and making them stays outside the
  // timing.
  std::string_view h(c.hay), n(c.needle);
  for (auto _ : st) benchmark::DoNotOptimize(h.find(n));
  st.SetBytesProcessed(st.iterations() * TEXT_LEN);
}
void Bmh_peer(benchmark::State& st, int which) {
  const Case& c = get_case(which);
  for (auto _ : st) {
    // Constructed inside the loop so that building the skip table is timed, in line with our
    // searcher being made per iteration.
    std::boyer_moore_horspool_searcher<std::string::const_iterator> s(c.needle.begin(),
                                                                      c.needle.end());
    benchmark::DoNotOptimize(std::search(c.hay.begin(), c.hay.end(), s));
  }
  st.SetBytesProcessed(st.iterations() * TEXT_LEN);
}

// --- character counting: 64 KiB of mixed-script text ------------------------
const std::string& mixed_text() {
  static const std::string t = [] {
    // Sequences of one to four bytes in random order, so that character boundaries fall at
    // irregular distances.
    const char* pieces[] = {
        "a", "word ", "\xc3\xa9", "\xd0\xb6", "\xe2\x82\xac", "\xe6\x97\xa5", "\xf0\x9f\x98\x80",
        "x"};
    std::mt19937 rng(4);
    std::string s;
    while (s.size() < 64 * 1024) s += pieces[rng() % 8];
    s.resize(64 * 1024);
    return s;
  }();
  return t;
}
void CountChars_orva(benchmark::State& st) {
  const std::string& t = mixed_text();
  for (auto _ : st) benchmark::DoNotOptimize(orva::str::count::do_count_chars(Str(t)));
  st.SetBytesProcessed(st.iterations() * t.size());
}
void CountChars_peer(benchmark::State& st) {
  const std::string& t = mixed_text();
  for (auto _ : st) {
    size_t n = 0;
    // Counts the bytes that begin a character. A UTF-8 continuation byte has the top bits 10, so
    // masking leaves 0x80: 0xC3 gives 0xC0 and counts, 0xA9 gives 0x80 and does not.
    for (unsigned char b : t) n += (b & 0xC0) != 0x80;
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(st.iterations() * t.size());
}
// The hand-vectorised loop a user would write: 32 bytes per compare, the
// lane mask popcounted.
void CountCharsAvx2_peer(benchmark::State& st) {
  const std::string& t = mixed_text();
  // As signed bytes, continuation bytes 0x80 to 0xBF are -128 to -65. Anything greater than -65 is
  // therefore ASCII (0 to 127) or a lead byte (from 0xC0, which is -64).
  const __m256i below_lead = _mm256_set1_epi8(-65);
  for (auto _ : st) {
    size_t n = 0, i = 0;
    for (; i + 32 <= t.size(); i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.data() + i));
      n += static_cast<size_t>(__builtin_popcount(
          static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, below_lead)))));
    }
    // Handles a remainder of fewer than 32 bytes with the scalar test. The 65,536 bytes used here
    // divide evenly by 32, so the loop has nothing to do unless the text size changes.
    for (; i < t.size(); ++i) n += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(st.iterations() * t.size());
}

}  // namespace

BENCHMARK(ByteFwd_orva)->Name("MemchrEnd64K/orva");
BENCHMARK(ByteFwd_peer)->Name("MemchrEnd64K/peer");
BENCHMARK(ByteBack_orva)->Name("MemrchrStart64K/orva");
BENCHMARK(ByteBack_peer)->Name("MemrchrStart64K/peer");

// Our searcher is registered once per peer, so that each peer has a partner with the same name up
// to the slash. The pasted suffixes tell apart the repeated captures of one function.
#define ORVA_SUBSTR_BENCH(label, which)                                                       \
  BENCHMARK_CAPTURE(Substr_orva, label##_memmem, which)->Name("SubstrMemmem" #label "/orva"); \
  BENCHMARK_CAPTURE(Memmem_peer, label, which)->Name("SubstrMemmem" #label "/peer");          \
  BENCHMARK_CAPTURE(Substr_orva, label##_find, which)->Name("SubstrFind" #label "/orva");     \
  BENCHMARK_CAPTURE(Find_peer, label, which)->Name("SubstrFind" #label "/peer");              \
  BENCHMARK_CAPTURE(Substr_orva, label##_bmh, which)->Name("SubstrBmh" #label "/orva");       \
  BENCHMARK_CAPTURE(Bmh_peer, label, which)->Name("SubstrBmh" #label "/peer");                \
  BENCHMARK_CAPTURE(Contains_orva, label, which)->Name("ContainsMemmem" #label "/orva");      \
  BENCHMARK_CAPTURE(Memmem_peer, label##_c, which)->Name("ContainsMemmem" #label "/peer");

// The second argument is the position in get_case's array and has to follow any reordering there.
ORVA_SUBSTR_BENCH(4B, 0)
ORVA_SUBSTR_BENCH(16B, 1)
ORVA_SUBSTR_BENCH(64B, 2)
ORVA_SUBSTR_BENCH(Periodic64B, 3)
ORVA_SUBSTR_BENCH(PeriodicMid64B, 4)

BENCHMARK(CountChars_orva)->Name("CountChars64K/orva");
BENCHMARK(CountChars_peer)->Name("CountChars64K/peer");
// The same function as in the pair above, registered again to give the AVX2 loop its own partner.
BENCHMARK(CountChars_orva)->Name("CountChars64KAvx2/orva");
BENCHMARK(CountCharsAvx2_peer)->Name("CountChars64KAvx2/peer");
