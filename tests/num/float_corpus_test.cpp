// The published float-parsing corpus beside the repository (every line the
// correctly rounded bit patterns and the text), replayed through all three
// widths. The data stays where it is published; the test is skipped where
// the folder is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <orva/num/parse.hpp>

namespace {

// ORVA_SOURCE_DIR has to be a string literal supplied by the build. The path climbs one level out
// of the source tree.
const std::string CORPUS = std::string(ORVA_SOURCE_DIR) + "/../shared/data/float-parse-corpus";

template <typename F, typename Bits>
Bits bits(F v) {
  // Comparing bit patterns tells -0 from +0, which == would treat as equal. Bits must be as wide
  // as F, since sizeof b bytes are copied.
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// One Tally runs through every file, so the limit on printed failures holds for the whole corpus.
struct Tally {
  long lines = 0, wrong = 0;
};

// Lines are "F16 F32 F64 TEXT" (the fxx- files) or "F64 TEXT".
void replay(const std::string& file, Tally& t) {
  FILE* p = popen(("gzip -dc '" + file + "'").c_str(), "r");
  ASSERT_NE(p, nullptr) << file;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  const bool three = file.find("/fxx-") != std::string::npos;
  // getline grows and reuses one buffer, which is why free comes once, after the loop. It returns
  // -1 at the end of the stream.
  while ((n = getline(&line, &cap, p)) > 0) {
    std::string s(line, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    unsigned long long h = 0, f = 0, d = 0;
    size_t at = 0;
    if (three) {
      size_t a = s.find(' '), b = s.find(' ', a + 1), c = s.find(' ', b + 1);
      ASSERT_NE(c, std::string::npos) << s;
      // For "3C00 3F800000 3FF0000000000000 1" the spaces are at 4, 13 and 30, so the three
      // patterns of 1.0 are read and the text starts at 31.
      h = std::stoull(s.substr(0, a), nullptr, 16);
      f = std::stoull(s.substr(a + 1, b - a - 1), nullptr, 16);
      d = std::stoull(s.substr(b + 1, c - b - 1), nullptr, 16);
      at = c + 1;
    } else {
      size_t a = s.find(' ');
      ASSERT_NE(a, std::string::npos) << s;
      d = std::stoull(s.substr(0, a), nullptr, 16);
      at = a + 1;
    }
    const std::string text = s.substr(at);
    const orva::Str str(text.data(), text.size());
    ++t.lines;
    auto rd = orva::num::from_str<double>(str);
    // is_ok is tested first, so value() is reached only on success.
    bool ok = rd.is_ok() && bits<double, uint64_t>(rd.value()) == d;
    if (three) {
      auto rf = orva::num::from_str<float>(str);
      auto rh = orva::num::from_str<orva::f16>(str);
      ok = ok && rf.is_ok() && bits<float, uint32_t>(rf.value()) == f && rh.is_ok() &&
           bits<orva::f16, uint16_t>(rh.value()) == h;
    }
    // Every bad line is counted, but only the first 20 are printed.
    if (!ok && ++t.wrong <= 20) ADD_FAILURE() << file << ": " << s;
  }
  free(line);
  // A non-zero status means the decompression failed, so a damaged archive does not pass as a
  // short one.
  EXPECT_EQ(pclose(p), 0) << file;
}

}  // namespace

TEST(FloatParseCorpus, EveryPublishedLineRoundsCorrectly) {
  struct stat st;
  if (stat(CORPUS.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    GTEST_SKIP() << "the published corpus is not beside the repository (" << CORPUS << ")";
  Tally t;
  for (const char* name :
       {"f64-ibm-fpgen.txt.gz", "f64-lemire-fast-double-parser.txt.gz",
        "fxx-exhaustive-float16.txt.gz", "fxx-freetype-2-7.txt.gz", "fxx-lemire-fast-float.txt.gz",
        "fxx-more-test-cases.txt.gz", "fxx-tencent-rapidjson.txt.gz"}) {
    const std::string file = CORPUS + "/" + name;
    // A missing file is passed over; the minimum line count at the end keeps the test from passing
    // on too little data.
    if (stat(file.c_str(), &st) != 0) continue;
    replay(file, t);
  }
  EXPECT_EQ(t.wrong, 0) << "of " << t.lines << " lines";
  EXPECT_GT(t.lines, 200000);
}
