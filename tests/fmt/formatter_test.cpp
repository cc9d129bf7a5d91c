// The padding primitives, pointer formatting and the basic display functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/num/imp/fmt.hpp>

#include "support/sink.hpp"
#include "support/text.hpp"

namespace {

using orva::Bytes;
using orva::Str;
using orva::u16;
using orva::u32;
using orva::usize;
using orva::fmt::Formatter;
using orva::fmt::FormattingOptions;
using orva::num::imp::fmt::Formatted;
using orva::num::imp::fmt::Part;
using orva_test::with_options;

constexpr u32 W = FormattingOptions::WIDTH_GIVEN;
constexpr u32 P = FormattingOptions::PRECISION_GIVEN;
constexpr u32 PLUS = FormattingOptions::SIGN_PLUS;
constexpr u32 ALT = FormattingOptions::ALTERNATE;
constexpr u32 ZERO = FormattingOptions::SIGN_AWARE_ZERO_PAD;
// Fill and alignment parts of a flag word.
constexpr u32 fa(u32 fill, u32 align) { return fill | (align << 29); }
// UNKNOWN means that no alignment was requested, and the callee then chooses: the tables below
// expect text on the left and numbers on the right.
constexpr u32 LEFT = 0, RIGHT = 1, CENTER = 2, UNKNOWN = 3;

Str S(const std::string& s) { return Str(s); }

// Width and precision count only when W or P is set in the flags. A stored precision of 0 leaves
// "abc" whole without P and cuts it to nothing with it.
struct PadCase {
  u32 flags;
  u16 width, precision;
  std::string in, want;
};

TEST(Pad, Table) {
  const std::string emoji = "\U0001F600";
  std::string han10;
  for (int i = 0; i < 10; ++i) han10 += "\u4e2d";
  // Precision cuts the text first, then width pads what is left, both counted in characters. With
  // width 4 and precision 3, a four-character text loses its last character and gets one space.
  // Centering "ab" in 5 leaves three fills, one before and two after.
  const std::vector<PadCase> cases = {
      {fa(' ', UNKNOWN), 0, 0, "abc", "abc"},
      {fa(' ', UNKNOWN) | W, 5, 0, "ab", "ab   "},
      {fa(' ', LEFT) | W, 5, 0, "ab", "ab   "},
      {fa(' ', RIGHT) | W, 5, 0, "ab", "   ab"},
      {fa(' ', CENTER) | W, 5, 0, "ab", " ab  "},
      {fa('*', CENTER) | W, 6, 0, "ab", "**ab**"},
      {fa(' ', UNKNOWN) | W, 3, 0, "abcdef", "abcdef"},
      {fa(' ', UNKNOWN) | W | P, 3, 0, "abc", "   "},
      {fa(' ', UNKNOWN) | P, 0, 0, "abc", ""},
      {fa(' ', UNKNOWN) | P, 0, 2, "abc", "ab"},
      {fa(' ', UNKNOWN) | P, 0, 9, "abc", "abc"},
      {fa(' ', UNKNOWN) | P, 0, 2, "h\u00e9llo", "h\u00e9"},
      {fa(' ', RIGHT) | W | P, 4, 3, "\u00e9\u4e2d" + emoji + "x", " \u00e9\u4e2d" + emoji},
      {fa(' ', RIGHT) | W, 3, 0, emoji, "  " + emoji},
      {fa(' ', UNKNOWN) | P, 0, 1, emoji + "x", emoji},
      {fa(0x1F600, CENTER) | W, 5, 0, "ab", emoji + "ab" + emoji + emoji},
      {fa(0xE9, RIGHT) | W, 3, 0, "a", "\u00e9\u00e9a"},
      // 40 bytes, 20 characters: long enough for the word-parallel count.
      {fa('.', RIGHT) | W, 22, 0, std::string(10, 'a') + han10,
       ".." + std::string(10, 'a') + han10},
  };
  for (const auto& c : cases) {
    std::string got =
        with_options(c.flags, c.width, c.precision, [&](Formatter& f) { return f.pad(S(c.in)); });
    EXPECT_EQ(got, c.want) << std::hex << c.flags << std::dec << " w=" << c.width
                           << " p=" << c.precision << " in=" << c.in;
  }
}

// Every length from the empty text past the switch to the word-parallel
// count, at several start offsets, against a plain count of the characters;
// a width of 40 also takes the short texts' assembled path.
TEST(Pad, LongTextsPadByCharacterCount) {
  const std::string pieces[] = {"a", "\u00e9", "\u4e2d", "\U0001F600"};
  std::string text;
  // The index formula mixes characters of one to four bytes, so boundaries fall at changing
  // offsets. The slices below reach at most byte 206 plus a few to finish a character, well inside
  // the 400 bytes built here.
  for (int i = 0; text.size() < 400; ++i) text += pieces[(i * 7 + i / 3) % 4];
  for (usize off = 0; off < 8; ++off) {
    for (usize len = 0; len < 200; ++len) {
      // Cut at character boundaries only.
      usize start = off, end = off + len;
      while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
      while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      if (end < start) end = start;
      std::string in = text.substr(start, end - start);
      usize chars = 0;
      // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts the
      // characters.
      for (unsigned char b : in) chars += (b & 0xC0) != 0x80;
      for (u16 width : {u16{40}, u16{150}}) {
        std::string got =
            with_options(fa('.', RIGHT) | W, width, 0, [&](Formatter& f) { return f.pad(S(in)); });
        // A text of exactly the requested width or more comes back unchanged. The check before the
        // subtraction also keeps the unsigned difference from wrapping.
        std::string want = chars < width ? std::string(width - chars, '.') + in : in;
        ASSERT_EQ(got, want) << off << " " << len << " width " << width;
      }
    }
  }
}

// Every text of up to five characters of 1 to 4 bytes: each short length
// with continuation bytes at every position.
TEST(Pad, ShortTextsPadByCharacterCount) {
  const std::string pieces[] = {"a", "\u00e9", "\u4e2d", "\U0001F600"};
  std::vector<std::string> texts = {""};
  // Each round appends every piece to the texts the previous round added, which lie between from
  // and to. The five rounds give 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts.
  for (usize round = 0, from = 0; round < 5; ++round) {
    // The end is fixed before the loop because the vector grows inside it. Reading the size live
    // would keep extending the texts just added and never finish.
    const usize to = texts.size();
    for (usize i = from; i < to; ++i)
      for (const auto& p : pieces) texts.push_back(texts[i] + p);
    from = to;
  }
  for (const auto& in : texts) {
    usize chars = 0;
    for (unsigned char b : in) chars += (b & 0xC0) != 0x80;
    std::string got =
        with_options(fa('.', LEFT) | W, 8, 0, [&](Formatter& f) { return f.pad(S(in)); });
    ASSERT_EQ(got, chars < 8 ? in + std::string(8 - chars, '.') : in) << in.size();
  }
}

TEST(Pad, Width65535) {
  // This is the largest width a u16 holds. It leaves 65534 fills before the single character, so a
  // count that wrapped or stopped early would show in the size.
  std::string got =
      with_options(fa('-', RIGHT) | W, 65535, 0, [](Formatter& f) { return f.pad(Str("a")); });
  ASSERT_EQ(got.size(), 65535u);
  EXPECT_EQ(got.back(), 'a');
  EXPECT_EQ(got.find_first_not_of('-'), 65534u);
}

// Fill goes out in runs of its UTF-8 encoding: short padding in one piece with
// the text, long runs (past the 256 bytes assembled at once) in blocks, and a
// sink's refusal at any of those calls ends the padding with the error.
TEST(Pad, FillRunsOfEveryLengthAndEncoding) {
  // The four fills take one, two, three and four bytes in UTF-8, so the same width gives runs of
  // different byte lengths.
  for (u32 fill : {u32{'#'}, u32{0xE9}, u32{0x20AC}, u32{0x1F600}}) {
    const std::string enc = orva_test::utf8(static_cast<char32_t>(fill));
    for (u16 width : {u16{7}, u16{70}, u16{200}, u16{1000}}) {
      orva_test::StringSink s;
      Formatter f(orva::fmt::Write::of(s), FormattingOptions{fa(fill, CENTER) | W, width, 0});
      ASSERT_TRUE(f.pad(Str("abc")).is_ok());
      std::string want;
      // The smaller half goes in front. For a width of 70 the three letters leave 67 fills, 33
      // before the text and 34 after it.
      for (int i = 0; i < (width - 3) / 2; ++i) want += enc;
      want += "abc";
      for (int i = 0; i < width - 3 - (width - 3) / 2; ++i) want += enc;
      ASSERT_EQ(s.out, want) << fill << " " << width;
      // The successful run above supplies the number of sink calls, so each position where a write
      // can be refused is tried once with a fresh sink.
      for (int fail_at = 0; fail_at < s.calls; ++fail_at) {
        orva_test::StringSink failing;
        failing.fail_at = fail_at;
        Formatter g(orva::fmt::Write::of(failing),
                    FormattingOptions{fa(fill, CENTER) | W, width, 0});
        ASSERT_TRUE(g.pad(Str("abc")).is_err()) << fill << " " << width << " " << fail_at;
      }
    }
  }
}

// The sign travels apart from the digits: non_negative decides between a minus and the optional
// plus, and digits holds the magnitude alone.
struct IntegralCase {
  u32 flags;
  u16 width;
  bool non_negative;
  std::string prefix, digits, want;
};

TEST(PadIntegral, Table) {
  // The output order is sign, prefix, zeros, digits. The prefix appears only with ALT, and it
  // counts toward the width like the sign. Zero padding overrides the requested fill and
  // alignment. For "+0b00001" in a width of 8, sign, prefix and digit take four places, which
  // leaves four zeros.
  const std::vector<IntegralCase> cases = {
      {fa(' ', UNKNOWN), 0, true, "", "42", "42"},
      {fa(' ', UNKNOWN), 0, false, "", "42", "-42"},
      {fa(' ', UNKNOWN) | PLUS, 0, true, "", "42", "+42"},
      {fa(' ', UNKNOWN) | PLUS, 0, false, "", "42", "-42"},
      {fa(' ', UNKNOWN) | W, 5, true, "", "42", "   42"},
      {fa(' ', LEFT) | W, 5, true, "", "42", "42   "},
      {fa(' ', RIGHT) | W, 5, false, "", "42", "  -42"},
      {fa('*', CENTER) | W, 8, false, "", "42", "**-42***"},
      {fa(' ', UNKNOWN) | ZERO | W, 6, false, "", "42", "-00042"},
      {fa(' ', LEFT) | ZERO | W, 6, false, "", "42", "-00042"},
      {fa('*', CENTER) | ZERO | W | PLUS, 6, true, "", "42", "+00042"},
      {fa(' ', UNKNOWN) | ALT | W, 6, true, "0x", "ff", "  0xff"},
      {fa(' ', UNKNOWN) | W, 6, true, "0x", "ff", "    ff"},
      {fa(' ', UNKNOWN) | ALT, 0, true, "0x", "ff", "0xff"},
      {fa(' ', UNKNOWN), 0, true, "0x", "ff", "ff"},
      {fa(' ', UNKNOWN) | ALT | ZERO | W, 10, true, "0x", "ff", "0x000000ff"},
      {fa(' ', UNKNOWN) | ALT | ZERO | W | PLUS, 8, true, "0b", "1", "+0b00001"},
      {fa(' ', UNKNOWN) | ALT | W, 4, true, "0x", "ff", "0xff"},
      {fa(' ', UNKNOWN) | ALT | W, 3, false, "0x", "ff", "-0xff"},
      {fa(0x1F600, RIGHT) | W, 3, true, "", "1", "\U0001F600\U0001F6001"},
      // A prefix counts by characters, not bytes.
      {fa(' ', UNKNOWN) | ALT | W, 5, true, "\u00e9x", "ff", " \u00e9xff"},
      {fa(' ', UNKNOWN) | ALT | W, 4, false, "\u00e9x", "f", "-\u00e9xf"},
      // Digits longer than the short block assembled at once.
      {fa(' ', UNKNOWN) | ALT, 0, false, "0b", std::string(100, '1'),
       "-0b" + std::string(100, '1')},
      {fa(' ', UNKNOWN) | ALT | W, 10, true, "0b", std::string(70, '1'),
       "0b" + std::string(70, '1')},
  };
  for (const auto& c : cases) {
    std::string got = with_options(c.flags, c.width, 0, [&](Formatter& f) {
      return f.pad_integral(c.non_negative, S(c.prefix), S(c.digits));
    });
    EXPECT_EQ(got, c.want) << std::hex << c.flags << std::dec << " w=" << c.width
                           << " digits=" << c.digits;
  }
}

TEST(PadIntegral, ZeroPaddingRestoresTheOptions) {
  orva_test::StringSink s;
  // The center alignment, the '*' fill, the top flag bit and a precision without its flag play no
  // part in the zero-padded output. They are set so that a restore which rebuilt the options from
  // the parts in use would be caught.
  const FormattingOptions before{fa('*', CENTER) | ZERO | W | 0x80000000u, 6, 9};
  Formatter f(orva::fmt::Write::of(s), before);
  ASSERT_TRUE(f.pad_integral(false, Str(""), Str("42")).is_ok());
  EXPECT_EQ(s.out, "-00042");
  EXPECT_EQ(f.options.flags, before.flags);
  EXPECT_EQ(f.options.width, before.width);
  EXPECT_EQ(f.options.precision, before.precision);
}

std::string fmt_ptr(usize addr, u32 flags, u16 width) {
  return with_options(flags, width, 0,
                      [&](Formatter& f) { return orva::fmt::pointer_fmt_inner(addr, f); });
}

TEST(PointerFmtInner, Table) {
  struct Case {
    usize addr;
    u32 flags;
    u16 width;
    std::string want;
  };
  // ALT without a width pads to the full 64-bit form, "0x" and 16 digits. A given width replaces
  // that default but keeps the zeros, so 8 yields "0x001234". The prefix appears with or without
  // ALT.
  const std::vector<Case> cases = {
      {0x1234, fa(' ', UNKNOWN), 0, "0x1234"},
      {0x1234, fa(' ', UNKNOWN) | ALT, 0, "0x0000000000001234"},
      {0x1234, fa(' ', UNKNOWN) | ALT | W, 8, "0x001234"},
      {0, fa(' ', UNKNOWN), 0, "0x0"},
      {~usize{0}, fa(' ', UNKNOWN), 0, "0xffffffffffffffff"},
      {0x1234, fa(' ', UNKNOWN) | W, 10, "    0x1234"},
      {0x1234, fa(' ', LEFT) | W, 10, "0x1234    "},
      {0x1234, fa(' ', UNKNOWN) | ZERO | W, 10, "0x00001234"},
      {0x1234, fa(' ', UNKNOWN) | PLUS, 0, "+0x1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_ptr(c.addr, c.flags, c.width), c.want) << std::hex << c.addr << " " << c.flags;
  }
  // The options come back unchanged, whatever the path.
  orva_test::StringSink s;
  // ALT without a width is the case where the function must pad to a width the caller never set,
  // so a leftover change would show as a nonzero width here.
  const FormattingOptions before{fa(' ', UNKNOWN) | ALT, 0, 0};
  Formatter f(orva::fmt::Write::of(s), before);
  ASSERT_TRUE(orva::fmt::pointer_fmt_inner(1, f).is_ok());
  EXPECT_EQ(f.options.flags, before.flags);
  EXPECT_EQ(f.options.width, 0);
  // The same formatter now writes to a refusing sink. The options have to be put back on the error
  // path as well, before the error is returned.
  s.fail_at = 0;
  ASSERT_TRUE(orva::fmt::pointer_fmt_inner(1, f).is_err());
  EXPECT_EQ(f.options.flags, before.flags);
  EXPECT_EQ(f.options.width, 0);
}

TEST(FormattedParts, PadTable) {
  const Part p15[] = {Part::make_text(Bytes("1.5", 3))};
  // The parts are written one after another with nothing between them: 7, the point, three zeros,
  // 65535, 0 and 10000. The numbers include the smallest and largest u16 values.
  const Part mixed[] = {Part::make_number(7), Part::make_text(Bytes(".", 1)),
                        Part::make_zeroes(3), Part::make_number(65535),
                        Part::make_number(0), Part::make_number(10000)};
  const Part many_zeroes[] = {Part::make_zeroes(130)};
  struct Case {
    Formatted value;
    u32 flags;
    u16 width;
    std::string want;
  };
  // The sign counts toward the width. Ordinary fill goes outside it, but zero padding goes after
  // it and ignores the left alignment: "-1.5" in 7 becomes "-0001.5". A width below the content's
  // length changes nothing.
  const std::vector<Case> cases = {
      {{Str("-"), {p15, 1}}, fa(' ', UNKNOWN), 0, "-1.5"},
      {{Str("-"), {p15, 1}}, fa(' ', UNKNOWN) | W, 7, "   -1.5"},
      {{Str("-"), {p15, 1}}, fa(' ', LEFT) | W, 7, "-1.5   "},
      {{Str("+"), {p15, 1}}, fa('_', CENTER) | W, 7, "_+1.5__"},
      {{Str("-"), {p15, 1}}, fa(' ', LEFT) | ZERO | W, 7, "-0001.5"},
      {{Str(""), {p15, 1}}, fa(' ', UNKNOWN) | ZERO | W, 6, "0001.5"},
      {{Str("-"), {p15, 1}}, fa(' ', UNKNOWN) | W, 2, "-1.5"},
      {{Str(""), {mixed, 6}},
       fa(' ', UNKNOWN),
       0,
       "7.000655350"
       "10000"},
      {{Str(""), {many_zeroes, 1}}, fa(' ', UNKNOWN), 0, std::string(130, '0')},
  };
  for (const auto& c : cases) {
    std::string got = with_options(c.flags, c.width, 0,
                                   [&](Formatter& f) { return f.pad_formatted_parts(c.value); });
    EXPECT_EQ(got, c.want);
  }
  // Zero padding puts the options back on success.
  orva_test::StringSink s;
  // Both the 'x' fill and the left alignment are ones that zero padding overrides, so the flag
  // check below fails unless the original values return.
  const FormattingOptions before{fa('x', LEFT) | ZERO | W, 7, 0};
  Formatter f(orva::fmt::Write::of(s), before);
  ASSERT_TRUE(f.pad_formatted_parts(Formatted{Str("-"), {p15, 1}}).is_ok());
  EXPECT_EQ(f.options.flags, before.flags);
  EXPECT_EQ(f.options.width, 7);
}

TEST(FormattedParts, LengthsAndBufferRendering) {
  struct Case {
    Part part;
    usize len;
    std::string text;
  };
  // The numbers sit on both sides of the steps in digit count, such as 9 and 10 or 9999 and 10000,
  // and end at the largest u16. Zero still takes one digit, while an empty run of zeros takes no
  // bytes.
  const std::vector<Case> cases = {
      {Part::make_zeroes(0), 0, ""},
      {Part::make_zeroes(3), 3, "000"},
      {Part::make_number(0), 1, "0"},
      {Part::make_number(9), 1, "9"},
      {Part::make_number(10), 2, "10"},
      {Part::make_number(999), 3, "999"},
      {Part::make_number(1000), 4, "1000"},
      {Part::make_number(9999), 4, "9999"},
      {Part::make_number(10000), 5, "10000"},
      {Part::make_number(65535), 5, "65535"},
      {Part::make_text(Bytes("ab", 2)), 2, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.part.len(), c.len);
    orva::u8 buf[8] = {};
    auto n = c.part.write(orva::MutBytes(buf, 8));
    ASSERT_TRUE(n.is_some());
    // The value returned by write must agree with len, since callers size their buffers by it.
    EXPECT_EQ(*n, c.len);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), c.text);
    // One byte less than needed must give none rather than a partial count. Empty parts are left
    // out because they have no smaller buffer, and len - 1 would wrap around.
    if (c.len > 0) {
      EXPECT_TRUE(c.part.write(orva::MutBytes(buf, c.len - 1)).is_none());
    }
  }
  const Part parts[] = {Part::make_number(12), Part::make_text(Bytes(".", 1)),
                        Part::make_zeroes(2)};
  Formatted f{Str("-"), {parts, 3}};
  // The sign is part of the length: one byte for it, two for 12, one for the point and two zeros
  // make 6. The write below fits exactly, and a buffer of 5 is refused.
  EXPECT_EQ(f.len(), 6u);
  orva::u8 buf[6];
  auto n = f.write(orva::MutBytes(buf, 6));
  ASSERT_TRUE(n.is_some());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "-12.00");
  EXPECT_TRUE(f.write(orva::MutBytes(buf, 5)).is_none());
  // The sign and the first run already reach the largest usize, so adding 5 would wrap to a small
  // number. The length must stay at the maximum instead, and nothing of this size is rendered.
  const Part huge[] = {Part::make_zeroes(~usize{0} - 1), Part::make_zeroes(5)};
  EXPECT_EQ((Formatted{Str("+"), {huge, 2}}.len()), ~usize{0});
}

TEST(BasicTypes, DisplayAndDebug) {
  using orva_test::render;
  // This message has 45 characters, so the row with a width of 50 expects five spaces in front of
  // it.
  const std::string e = "an error occurred when formatting an argument";
  struct Case {
    std::string got, want;
  };
  orva::fmt::Error err;
  orva::ops::RangeFull full;
  orva::ops::Range<usize> range{3, 255};
  orva::fmt::Arguments inner = ORVA_FORMAT_ARGS("plain");
  // Width does not act on every type. Booleans, characters, strings and the error's Display text
  // are padded, while the error's Debug text and nested arguments ignore it. A precision of 0
  // removes even a single character. For ranges the hex flags reach both bounds, and '#' adds a
  // lowercase "0x" to each even with uppercase digits.
  const Case cases[] = {
      {render(ORVA_FORMAT_ARGS("{}|{:?}|{:>6}|{:<7?}", true, false, true, false)),
       "true|false|  true|false  "},
      {render(ORVA_FORMAT_ARGS("{}", err)), e},
      {render(ORVA_FORMAT_ARGS("{:>50}", err)), "     " + e},
      {render(ORVA_FORMAT_ARGS("{:?}", err)), "Error"},
      {render(ORVA_FORMAT_ARGS("{:>9?}", err)), "Error"},
      {render(ORVA_FORMAT_ARGS("{}|{:3}|{:>3}|{:.0}|", U'x', U'y', U'\U0001F600', U'z')),
       "x|y  |  \U0001F600||"},
      {render(ORVA_FORMAT_ARGS("[{:>20}]", inner)), "[plain]"},
      {render(ORVA_FORMAT_ARGS("[{:?}]", inner)), "[plain]"},
      {render(ORVA_FORMAT_ARGS("{:?} {:?} {:x?} {:#X?}", full, range, range, range)),
       ".. 3..255 3..ff 0x3..0xFF"},
      {render(ORVA_FORMAT_ARGS("{:>5}|{:.2}", Str("ab"), "xyz")), "   ab|xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Nested requests carry their own placeholders.
  int v = 7;
  EXPECT_EQ(render(ORVA_FORMAT_ARGS("<{}>", ORVA_FORMAT_ARGS("{:03}", v).get())), "<007>");
}

}  // namespace
