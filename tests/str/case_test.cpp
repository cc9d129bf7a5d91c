// Case conversion of texts: the sigma rule, growth, the ASCII block loop at
// every alignment, and ICU's conversion of the same texts as the oracle.
#include <orva/char/methods.hpp>
#include <orva/str/case.hpp>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orva;

// Runs lowercase, uppercase and titlecase conversion of whole texts and compares the results with
// hand-written rows, with the per-character mappings and with ICU. S and T carry texts between
// std::string and the library's types, so that comparisons and failure messages work on
// std::string. utf8 builds inputs and expected texts from code points.
std::string S(const string::String& s) { return std::string(s.as_str()); }
Str T(const std::string& s) { return Str(s); }

// Encodes without checking, so the caller must pass a scalar value: no surrogate and nothing above
// 0x10FFFF. Four bytes hold the longest encoding.
std::string utf8(char32_t c) {
  std::string out;
  u8 b[4];
  usize n = char_::encode_utf8_raw_unchecked(static_cast<u32>(c), b);
  out.append(reinterpret_cast<char*>(b), n);
  return out;
}

TEST(StrCase, FinalSigma) {
  // A capital sigma becomes ς when a cased letter comes before it and none comes after, looking
  // past characters such as the apostrophe, the colon and combining accents. So "ΑΣ'Α" gives σ,
  // because the search passes the apostrophe and finds Α, while the hyphen in "ΑΣ-Α" stops the
  // search and gives ς.
  const std::pair<std::string, std::string> rows[] = {
      {"ΣΑΣ", "σας"},
      {"Σ", "σ"},
      {"ΑΣ.", "ας."},
      {"ΑΣΑ", "ασα"},
      {"ΑΣ ΑΣ", "ας ας"},
      {" Σ ", " σ "},
      {"ΑΣ'", "ας'"},
      {"ΑΣ'Α", "ασ'α"},
      {"Α'Σ", "α'ς"},
      {"'Σ", "'σ"},
      {"ΑΣ\u0301", "ας\u0301"},
      {"1Σ", "1σ"},
      {"aΣb", "aσb"},
      {"aΣ", "aς"},
      {"ΣΣ", "σς"},
      {"ΑΣΣ", "ασς"},
      {"ΑΣ:Α", "ασ:α"},
      {"ΑΣ-Α", "ας-α"},
  };
  for (auto& [in, want] : rows) EXPECT_EQ(S(str::to_lowercase(T(in))), want) << in;
  // The second argument is the byte offset of the sigma, not a character index: Α takes 2 bytes,
  // so the sigma after it is at 2.
  EXPECT_EQ(str::map_uppercase_sigma(T("Σ"), 0), U'σ');
  EXPECT_EQ(str::map_uppercase_sigma(T("ΑΣ"), 2), U'ς');
  EXPECT_EQ(str::map_uppercase_sigma(T("ΑΣΑ"), 2), U'σ');
  EXPECT_EQ(str::map_uppercase_sigma(T(". Σ"), 2), U'σ');
}

TEST(StrCase, MultiCharacterMappingsGrowTheText) {
  EXPECT_EQ(S(str::to_uppercase(T("\uFB00"))), "FF");
  EXPECT_EQ(S(str::to_uppercase(T("\u0149"))), "\u02BCN");
  EXPECT_EQ(S(str::to_uppercase(T("straße"))), "STRASSE");
  EXPECT_EQ(S(str::to_lowercase(T("\u0130"))), "i\u0307");
  // The result needs 9 bytes where the text had 6, so the buffer must grow during the conversion.
  EXPECT_EQ(S(str::to_lowercase(T("\u023A\u023A\u023A"))),
            "\u2C65\u2C65\u2C65");  // 2 bytes become 3
  // One character of 2 bytes becomes three characters, 6 bytes in all.
  EXPECT_EQ(S(str::to_uppercase(T("\u0390"))), "\u0399\u0308\u0301");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "ß";
  string::String up = str::to_uppercase(T(many));
  EXPECT_EQ(S(up), std::string(200, 'S'));
  EXPECT_GE(up.capacity(), 200u);
  // The Kelvin sign shrinks from 3 bytes to a plain one-byte k.
  EXPECT_EQ(S(str::to_lowercase(T("KELVIN \u212A"))), "kelvin k");
}

TEST(StrCase, CapacityStartsAtTheTextLength) {
  string::String e = str::to_lowercase(Str());
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(e.capacity(), 0u);
  string::String a = str::to_lowercase(T("Hello, World! 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(S(a), "hello, world! 0123456789 abcdefghijklmnopqrstuvwxyz");
  // Equality shows that an ASCII text, whose length does not change, is converted without any
  // growth of the buffer.
  EXPECT_EQ(a.capacity(), a.len());
  string::String g = str::to_uppercase(T("αβγ"));
  EXPECT_EQ(S(g), "ΑΒΓ");
  EXPECT_EQ(g.capacity(), 6u);
}

// Every ASCII byte, at every offset around the 16-byte blocks, with a
// non-ASCII character placed at every position.
TEST(StrCase, AsciiBlocksAtEveryAlignment) {
  std::string ascii;
  for (int b = 0; b < 128; ++b) ascii += static_cast<char>(b);
  // Byte-by-byte models of the ASCII mapping, which leave everything outside the letter range as
  // it is.
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c += 32;
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c -= 32;
    return s;
  };
  for (size_t from = 0; from < 40; ++from) {
    // Steps of 7 give lengths 0 to 63 that leave different remainders after whole 16-byte blocks,
    // such as 5 for 21 and 12 for 28.
    for (size_t n = 0; n + from <= ascii.size() && n < 70; n += 7) {
      std::string part = ascii.substr(from, n);
      EXPECT_EQ(S(str::to_lowercase(T(part))), lower(part));
      EXPECT_EQ(S(str::to_uppercase(T(part))), upper(part));
      for (size_t at = 0; at <= part.size(); at += 5) {
        // The two accented letters interrupt the ASCII run at offset at, and the text after them
        // must still be converted. The parts around them are modelled separately.
        std::string mixed = part.substr(0, at) + "ÀÉ" + part.substr(at);
        EXPECT_EQ(S(str::to_lowercase(T(mixed))),
                  lower(part.substr(0, at)) + "àé" + lower(part.substr(at)));
        std::string mixed2 = part.substr(0, at) + "àé" + part.substr(at);
        EXPECT_EQ(S(str::to_uppercase(T(mixed2))),
                  upper(part.substr(0, at)) + "ÀÉ" + upper(part.substr(at)));
      }
    }
  }
}

TEST(StrCase, AgreesWithCharacterMappingsOverEveryScalarValue) {
  // The whole repertoire as one text (capital sigma aside, every character
  // converts on its own).
  // In order, then shuffled: the converter remembers recent ranges, and a
  // random order jumps between them.
  std::vector<u32> cps;
  for (u32 c = 0; c <= 0x10FFFF; ++c)
    if (!(c >= 0xD800 && c <= 0xDFFF) && c != 0x3A3) cps.push_back(c);
  std::vector<u32> shuffled = cps;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  cps.insert(cps.end(), shuffled.begin(), shuffled.end());
  std::string text, want_lower, want_upper;
  for (u32 c : cps) {
    text += utf8(c);
    char_::ToLowercase l = char_::to_lowercase(c);
    while (Option<char32_t> x = l.next()) want_lower += utf8(*x);
    char_::ToUppercase u = char_::to_uppercase(c);
    while (Option<char32_t> x = u.next()) want_upper += utf8(*x);
  }
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print texts of several megabytes on
  // failure.
  EXPECT_TRUE(S(str::to_lowercase(T(text))) == want_lower);
  EXPECT_TRUE(S(str::to_uppercase(T(text))) == want_upper);
}

// ICU (root locale) lowers with the same final-sigma condition; texts are
// drawn from characters whose case data did not change after Unicode 15.
TEST(StrCase, RandomTextsAgainstIcu) {
  // Mixes cased letters, characters the sigma search passes over, characters that stop it,
  // multi-character mappings and letters outside the 16-bit range, so short random texts meet many
  // sigma contexts.
  const char32_t alphabet[] = {
      U'Σ',      U'σ',  U'ς',          U'Α',          U'α', U'Ω', U'ώ', U'\u0301',
      U'\u0345', U'\'', U'.',          U':',          U' ', U'-', U'a', U'Z',
      U'ß',      U'İ',  U'ı',          U'Ж',          U'ж', U'Ё', U'ǅ', U'\u00AD',
      U'\u200D', U'1',  U'\U00010400', U'\U00010428', U'ﬁ', U'ŉ', U'ΐ', U'\u1F88'};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::u32string u32;
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      char32_t c = alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
      u32 += c;
      text += utf8(c);
    }
    std::vector<UChar> src;
    // ICU works on UTF-16, where a character above 0xFFFF such as U+10400 takes two units. That is
    // why b has two slots and k counts those used.
    for (char32_t c : u32) {
      UChar b[2];
      int32_t k = 0;
      U16_APPEND_UNSAFE(b, k, static_cast<UChar32>(c));
      src.insert(src.end(), b, b + k);
    }
    for (int kind = 0; kind < 2; ++kind) {
      UChar dst[256];
      UErrorCode err = U_ZERO_ERROR;
      int32_t m =
          kind == 0
              ? u_strToLower(dst, 256, src.data(), static_cast<int32_t>(src.size()), "", &err)
              : u_strToUpper(dst, 256, src.data(), static_cast<int32_t>(src.size()), "", &err);
      ASSERT_TRUE(U_SUCCESS(err));
      std::string want;
      // U16_NEXT moves i past one or two units itself, so the loop header has no step.
      for (int32_t i = 0; i < m;) {
        UChar32 x;
        U16_NEXT(dst, i, m, x);
        want += utf8(static_cast<char32_t>(x));
      }
      const std::string got =
          S(kind == 0 ? str::to_lowercase(T(text)) : str::to_uppercase(T(text)));
      EXPECT_EQ(got, want) << (kind == 0 ? "lower " : "upper ") << text;
    }
  }
}

TEST(StrCase, WordToTitlecase) {
  // Characters without case are kept until the first cased one, which takes its title form, and
  // the rest is lowered: "123abc" gives "123Abc". The title form can differ from the uppercase
  // one, as ǅ does. The final sigma still sees the letters before it, so "'ΑΣ" ends in ς.
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},           {"hello WORLD", "Hello world"},
      {"ßa", "Ssa"},      {"  élan", "  Élan"},
      {"ǆemal", "ǅemal"}, {"123abc", "123Abc"},
      {"ΣΑΣ", "Σας"},     {"ŉx", "ʼNx"},
      {"ﬁNE", "Fine"},    {"...", "..."},
      {"'ΑΣ", "'Ας"},
  };
  for (auto& [in, want] : rows) EXPECT_EQ(S(str::word_to_titlecase(T(in))), want) << in;
}

}  // namespace
