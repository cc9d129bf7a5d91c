// UTF-8 validation of 64 KiB texts: ours against ICU's conversion to UTF-16
// and its U8_NEXT decoding loop, glibc's mbrtowc, and memchr over the same
// bytes as the bandwidth bound.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <orva/str/validations.hpp>

#ifdef ORVA_BENCH_HAVE_ICU
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#endif

namespace {

constexpr size_t SIZE = 64 * 1024;

// Fills 64 KiB with copies of `sample`, cut at a character boundary.
std::string fill(const std::string& sample) {
  // The sample must not be empty, or the first loop would never end. For the 93-byte CJK sample,
  // 704 copies give 65472 bytes, 21 more characters of 3 bytes give 65535, and one space fills the
  // last byte.
  std::string s;
  while (s.size() + sample.size() <= SIZE) s += sample;
  for (size_t i = 0; i < sample.size() && s.size() < SIZE; ++i) {
    unsigned char c = static_cast<unsigned char>(sample[i]);
    // The width comes from the lead byte alone: 0xC3 gives 2, 0xE6 gives 3, 0xF0 gives 4. This
    // holds only while i stands on a lead byte, so the sample must be valid UTF-8.
    size_t w = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (s.size() + w > SIZE) break;
    s.append(sample, i, w);
    // Together with the loop's ++i this steps over the w bytes just appended, to the next lead
    // byte.
    i += w - 1;
  }
  while (s.size() < SIZE) s += ' ';
  return s;
}

// The index runs from 0 to 3 and must keep the order of NAMES, which labels the results.
const std::string& text(int kind) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x9C"
  // followed directly by "ber" would read b and e as part of the escape.
  static const std::string texts[] = {
      fill(
          "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "),
      fill("Le c\xC5\x93ur a ses raisons que la raison ne conna\xC3\xAEt point. \xC3\x9C"
           "ber "
           "Gr\xC3\xB6\xC3\x9F"
           "e und M\xC3\xA4\xC3\x9F"
           "e stritten sie l\xC3\xA4nger. "
           "Ma\xC3\xB1"
           "ana ser\xC3\xA1 otro d\xC3\xAD"
           "a, dijo la se\xC3\xB1ora. "),
      fill("\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA6\xBA\xE6\x9B\x89\xEF\xBC\x8C\xE8\x99\x95"
           "\xE8\x99\x95"
           "\xE8\x81\x9E\xE5\x95\xBC\xE9\xB3\xA5\xE3\x80\x82\xE5\xA4\x9C\xE4\xBE\x86\xE9\xA2\xA8"
           "\xE9\x9B\xA8"
           "\xE8\x81\xB2\xEF\xBC\x8C\xE8\x8A\xB1\xE8\x90\xBD\xE7\x9F\xA5\xE5\xA4\x9A\xE5\xB0\x91"
           "\xE3\x80\x82"
           "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C"),
      fill(
          "ok \xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80 wow \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
          "\xF0\x9F\x94\xA5\xF0\x9F\x92\xAF "
          "\xF0\x9F\x8C\x8D\xF0\x9F\x8C\x9F\xF0\x9F\x8D\x95\xF0\x9F\x90\xB1 "),
  };
  return texts[kind];
}

void Orva(benchmark::State& state, int kind) {
  const std::string& s = text(kind);
  for (auto _ : state) {
    auto r = orva::str::validations::run_utf8_validation(orva::Bytes(s));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * s.size());
}

void Memchr(benchmark::State& state, int kind) {
  const std::string& s = text(kind);
  for (auto _ : state) {
    // A byte that never occurs in UTF-8 text: memchr reads all of it.
    const void* p = std::memchr(s.data(), 0xFF, s.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * s.size());
}

void Mbrtowc(benchmark::State& state, int kind) {
  const std::string& s = text(kind);
  // mbrtowc decodes by the LC_CTYPE category of the process-wide locale, so a UTF-8 one has to be
  // selected before the loop.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  for (auto _ : state) {
    // A fresh state for each pass, so that nothing carries over from the previous one.
    std::mbstate_t st{};
    const char* p = s.data();
    const char* end = p + s.size();
    bool ok = true;
    while (p < end) {
      wchar_t wc;
      size_t n = std::mbrtowc(&wc, p, end - p, &st);
      // The two values report an invalid sequence and an incomplete one. Neither is a length that
      // p could advance by, so the pass stops here.
      if (n == size_t(-1) || n == size_t(-2)) {
        ok = false;
        break;
      }
      // mbrtowc returns 0 for a null character, which still takes up one byte; adding 0 would
      // leave p in place for good.
      p += n == 0 ? 1 : n;
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * s.size());
}

#ifdef ORVA_BENCH_HAVE_ICU
void IcuFromUtf8(benchmark::State& state, int kind) {
  const std::string& s = text(kind);
  // Allocated once, outside the loop, so only the conversion is timed. One unit per input byte is
  // the most UTF-16 can need.
  std::vector<UChar> scratch(s.size() + 1);
  for (auto _ : state) {
    // A failure left over from an earlier pass would make ICU return without converting.
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(scratch.data(), int32_t(scratch.size()), &n, s.data(), int32_t(s.size()), &err);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(err);
  }
  state.SetBytesProcessed(state.iterations() * s.size());
}

void IcuNextLoop(benchmark::State& state, int kind) {
  const std::string& s = text(kind);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = int32_t(s.size());
  for (auto _ : state) {
    int32_t i = 0;
    bool ok = true;
    while (i < len) {
      UChar32 c;
      // The macro advances i itself and sets c to a negative value for an ill-formed sequence.
      U8_NEXT(p, i, len, c);
      if (c < 0) {
        ok = false;
        break;
      }
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * s.size());
}
#endif

const char* const NAMES[] = {"Utf8Ascii", "Utf8Latin", "Utf8Cjk", "Utf8Emoji"};

// Orva is registered again beside each peer, under the same last name part, so that every peer
// result has a counterpart of its own to be compared with. The index k is handed on to the
// function as its kind argument.
int register_all() {
  for (int k = 0; k < 4; ++k) {
    std::string g = NAMES[k];
    benchmark::RegisterBenchmark((g + "/orva/memchr").c_str(), Orva, k);
    benchmark::RegisterBenchmark((g + "/peer/memchr").c_str(), Memchr, k);
    benchmark::RegisterBenchmark((g + "/orva/mbrtowc").c_str(), Orva, k);
    benchmark::RegisterBenchmark((g + "/peer/mbrtowc").c_str(), Mbrtowc, k);
#ifdef ORVA_BENCH_HAVE_ICU
    benchmark::RegisterBenchmark((g + "/orva/icu_from_utf8").c_str(), Orva, k);
    benchmark::RegisterBenchmark((g + "/peer/icu_from_utf8").c_str(), IcuFromUtf8, k);
    benchmark::RegisterBenchmark((g + "/orva/icu_u8_next").c_str(), Orva, k);
    benchmark::RegisterBenchmark((g + "/peer/icu_u8_next").c_str(), IcuNextLoop, k);
#endif
  }
  return 0;
}

// Initialising this constant is what runs the registration, during static initialisation; the
// value 0 itself carries no meaning.
const int REGISTERED = register_all();

}  // namespace
