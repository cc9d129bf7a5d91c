// Text case conversion and a property test, ours against ICU's.
#if ORVA_BENCH_HAVE_ICU
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <orva/char/methods.hpp>
#include <orva/str/case.hpp>
#include <orva/str/validations.hpp>

#include <string>
#include <vector>

namespace {

using namespace orva;

// Appends whole sentences until the text reaches 64 KiB, so it ends a little over: the sentence is
// 63 bytes, and 1041 copies make 65583. Throughput must therefore come from size(), not from the
// nominal 64 KiB.
std::string ascii_text() {
  std::string s;
  while (s.size() < 64 * 1024)
    s += "The Quick Brown Fox Jumps Over The Lazy Dog, 0123456789 times; ";
  return s;
}

// Whole copies keep the last multi-byte character intact, which the decoder in mixed_chars relies
// on. The sample holds mappings that go beyond one character to one: ß uppercases to SS, İ
// lowercases to two code points, and a capital sigma lowercases differently at the end of a word.
std::string mixed_text() {
  std::string s;
  while (s.size() < 64 * 1024)
    s += "Καλημέρα Κόσμε ΣΑΣ — Съешь же ещё этих мягких французских булок — Ærøskøbing Straße "
         "İstanbul. ";
  return s;
}

std::vector<UChar> to_utf16(const std::string& s) {
  // A UTF-8 text never needs more UTF-16 units than it has bytes, so one unit per byte is enough,
  // with one more for the terminator. The resize below then cuts the vector to the n units
  // written.
  std::vector<UChar> out(s.size() + 1);
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, s.data(),
                static_cast<int32_t>(s.size()), &err);
  out.resize(n);
  return out;
}

// Both texts are built on the first call and then shared, so callers fetch the reference before
// their timed loop.
const std::string& text(bool mixed) {
  static const std::string a = ascii_text(), m = mixed_text();
  return mixed ? m : a;
}

template <bool Lower>
void orva_case(benchmark::State& st, bool mixed) {
  const std::string& s = text(mixed);
  for (auto _ : st) {
    // The result is created and destroyed within each iteration, so its whole lifetime is part of
    // the measured time.
    string::String r = Lower ? str::to_lowercase(Str(s)) : str::to_uppercase(Str(s));
    benchmark::DoNotOptimize(r.as_str().ptr);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

// ICU works in UTF-16: the text is converted once, outside the loop; the
// destination is allocated per call, as ours is.
template <bool Lower>
void icu_case(benchmark::State& st, bool mixed) {
  const std::string& s = text(mixed);
  const std::vector<UChar> src = to_utf16(s);
  for (auto _ : st) {
    // Case mapping can lengthen the text, hence half as much again plus 16 units.
    std::vector<UChar> dst(src.size() + src.size() / 2 + 16);
    // Reset for each call, because ICU functions return at once when handed an error code that
    // already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = Lower ? u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                     static_cast<int32_t>(src.size()), "", &err)
                      : u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                     static_cast<int32_t>(src.size()), "", &err);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(dst.data());
  }
  // Counts the UTF-8 bytes of the source, not the UTF-16 units, so that the rate compares directly
  // with orva_case.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

std::vector<char32_t> mixed_chars() {
  const std::string& s = text(true);
  std::vector<char32_t> out;
  const u8* p = reinterpret_cast<const u8*>(s.data());
  // The loop has no step of its own: it ends because next_code_point moves p past each character
  // it decodes.
  const u8* end = p + s.size();
  while (p < end) out.push_back(str::validations::next_code_point(p));
  return out;
}

void orva_alphabetic(benchmark::State& st) {
  // Static, so decoding happens once even when the library calls this function again with other
  // iteration counts.
  static const std::vector<char32_t> cs = mixed_chars();
  for (auto _ : st) {
    size_t n = 0;
    for (char32_t c : cs) n += char_::is_alphabetic(c);
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * cs.size()));
}

void icu_alphabetic(benchmark::State& st) {
  static const std::vector<char32_t> cs = mixed_chars();
  for (auto _ : st) {
    size_t n = 0;
    for (char32_t c : cs) n += u_isUAlphabetic(static_cast<UChar32>(c));
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * cs.size()));
}

// The template argument picks lower case over upper, the last argument the mixed text over the
// ASCII one.
void lower_ascii_orva(benchmark::State& st) { orva_case<true>(st, false); }
void lower_ascii_peer(benchmark::State& st) { icu_case<true>(st, false); }
void upper_ascii_orva(benchmark::State& st) { orva_case<false>(st, false); }
void upper_ascii_peer(benchmark::State& st) { icu_case<false>(st, false); }
void lower_mixed_orva(benchmark::State& st) { orva_case<true>(st, true); }
void lower_mixed_peer(benchmark::State& st) { icu_case<true>(st, true); }
void upper_mixed_orva(benchmark::State& st) { orva_case<false>(st, true); }
void upper_mixed_peer(benchmark::State& st) { icu_case<false>(st, true); }

BENCHMARK(lower_ascii_orva)->Name("ToLowercaseAscii/orva");
BENCHMARK(lower_ascii_peer)->Name("ToLowercaseAscii/peer");
BENCHMARK(upper_ascii_orva)->Name("ToUppercaseAscii/orva");
BENCHMARK(upper_ascii_peer)->Name("ToUppercaseAscii/peer");
BENCHMARK(lower_mixed_orva)->Name("ToLowercaseMixed/orva");
BENCHMARK(lower_mixed_peer)->Name("ToLowercaseMixed/peer");
BENCHMARK(upper_mixed_orva)->Name("ToUppercaseMixed/orva");
BENCHMARK(upper_mixed_peer)->Name("ToUppercaseMixed/peer");
BENCHMARK(orva_alphabetic)->Name("IsAlphabeticMixed/orva");
BENCHMARK(icu_alphabetic)->Name("IsAlphabeticMixed/peer");

}  // namespace

#endif  // ORVA_BENCH_HAVE_ICU
