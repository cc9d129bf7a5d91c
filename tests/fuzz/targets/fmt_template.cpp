// The formatting engine over byte templates built from the input: literals
// of both forms and placeholders with every optional field (options word,
// width, precision, explicit index, counts from the argument array), over
// text, integer, hexadecimal and character arguments. The rendering is
// checked against a reference that follows the padding rules directly.
#include <string>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/format.hpp>
#include <orva/fmt/num.hpp>
#include <orva/string.hpp>

#include "fuzz/fuzz.hpp"
#include "support/text.hpp"

namespace {

using orva::fmt::Formatter;
using orva::fmt::rt::Argument;

// The low 21 bits hold the fill character and bits 29 and 30 the alignment, so 0x60000020 reads as
// a space fill (0x20) with alignment 3, none given.
constexpr uint32_t DEFAULT_OPTIONS = 0x60000020;
constexpr uint32_t PLUS = 1u << 21, ALTERNATE = 1u << 23, ZERO = 1u << 24;
constexpr uint32_t WIDTH_GIVEN = 1u << 27, PRECISION_GIVEN = 1u << 28;

void utf8(std::string& out, uint32_t c) { out += orva_test::utf8(static_cast<char32_t>(c)); }

constexpr uint32_t CHARS[] = {' ', '*', '0', '-', 'x', 0xE9, 0x4E2D, 0x1F600};

// Text drawn from the input: ASCII with some multi-byte characters.
std::string text_from(orva_fuzz::Input& in, size_t max) {
  // The modulus counts characters, not bytes: the result holds 0 to max of them, each up to four
  // bytes long. Bytes below 0xF0 map to printable ASCII, 0x20 to 0x7E, and the rest pick from
  // CHARS, so the string is valid UTF-8, which ref_pad relies on when it steps by lead byte.
  std::string s;
  size_t n = in.byte() % (max + 1);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in.byte();
    if (b >= 0xF0)
      utf8(s, CHARS[b % 8]);
    else
      s += static_cast<char>(0x20 + b % 0x5F);
  }
  return s;
}

size_t char_count(const std::string& s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Alignment 3 has no single meaning: ref_pad treats it as left, ref_integral as right.
struct Opts {
  uint32_t flags;
  uint16_t width, precision;
  uint32_t fill() const { return flags & 0x1FFFFF; }
  unsigned align() const { return (flags >> 29) & 3; }  // 0 left 1 right 2 center 3 none
};

std::string fills(uint32_t c, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) utf8(s, c);
  return s;
}

// Precision cuts first and width pads what is left, both in characters. "abcde" with precision 3,
// width 6 and centre alignment becomes "abc", lacks 3, and gets one fill before and two after,
// because d / 2 rounds down.
std::string ref_pad(const Opts& o, const std::string& text) {
  if (!(o.flags & (WIDTH_GIVEN | PRECISION_GIVEN))) return text;
  std::string kept = text;
  if (o.flags & PRECISION_GIVEN) {
    size_t i = 0, n = 0;
    while (i < kept.size() && n < o.precision) {
      unsigned char b = static_cast<unsigned char>(kept[i]);
      // The lead byte gives the sequence length, so the cut lands between characters: 0xC3 steps
      // over two bytes, 0xF0 over four.
      i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      ++n;
    }
    kept = kept.substr(0, i);
  }
  size_t n = char_count(kept);
  // With only a precision given the width is 0, so the cut text leaves here unpadded.
  if (n >= o.width) return kept;
  size_t d = o.width - n;
  size_t before = o.align() == 1 ? d : o.align() == 2 ? d / 2 : 0;
  return fills(o.fill(), before) + kept + fills(o.fill(), d - before);
}

// Precision is not consulted for integers. Sign, prefix and digits are ASCII, so their byte sizes
// serve as character counts.
std::string ref_integral(const Opts& o, bool non_negative, const std::string& prefix,
                         const std::string& digits) {
  std::string sign = !non_negative ? "-" : (o.flags & PLUS) ? "+" : "";
  std::string pre = (o.flags & ALTERNATE) ? prefix : "";
  size_t total = digits.size() + sign.size() + pre.size();
  if (total >= o.width) return sign + pre + digits;
  // ZERO overrides fill and alignment, and the zeros go between the prefix and the digits: 2a with
  // prefix 0x and width 8 has a total of 4 and becomes 0x00002a.
  if (o.flags & ZERO) return sign + pre + std::string(o.width - total, '0') + digits;
  size_t d = o.width - total;
  size_t before = o.align() == 0 ? 0 : o.align() == 2 ? d / 2 : d;
  return fills(o.fill(), before) + sign + pre + digits + fills(o.fill(), d - before);
}

// The argument array: four values, a character and two counts.
struct Values {
  orva::Str text;
  uint64_t u;
  int64_t i;
  uint64_t h;
  char32_t c;
};

// Each of these functions receives an untyped pointer and casts it back, so the type named here
// must match the Values field it is paired with in args.
orva::fmt::Result fmt_text(const void* v, Formatter& f) {
  return orva::fmt::Display<orva::Str>::fmt(*static_cast<const orva::Str*>(v), f);
}
orva::fmt::Result fmt_u64(const void* v, Formatter& f) {
  return orva::fmt::Display<orva::u64>::fmt(*static_cast<const orva::u64*>(v), f);
}
orva::fmt::Result fmt_i64(const void* v, Formatter& f) {
  return orva::fmt::Display<orva::i64>::fmt(*static_cast<const orva::i64*>(v), f);
}
orva::fmt::Result fmt_hex(const void* v, Formatter& f) {
  return orva::fmt::LowerHex<orva::u64>::fmt(*static_cast<const orva::u64*>(v), f);
}
orva::fmt::Result fmt_char(const void* v, Formatter& f) {
  return orva::fmt::Display<char32_t>::fmt(*static_cast<const char32_t*>(v), f);
}

// Slots 0 to 4 of args are values a placeholder may print; slots 5 and 6 hold counts and may only
// be named as a width or precision.
constexpr size_t VALUE_ARGS = 5, COUNT_A = 5, COUNT_B = 6;

// The case numbers follow the order of args in the target; reordering one means reordering the
// other.
std::string ref_value(size_t index, const Opts& o, const Values& v, const std::string& text) {
  switch (index) {
    case 0:
      return ref_pad(o, text);
    case 1:
      return ref_integral(o, true, "", std::to_string(v.u));
    case 2: {
      // Negating in unsigned arithmetic gives the smallest int64_t its magnitude, 2^63, where
      // negating the signed value would overflow.
      uint64_t mag = v.i < 0 ? 0 - static_cast<uint64_t>(v.i) : static_cast<uint64_t>(v.i);
      return ref_integral(o, v.i >= 0, "", std::to_string(mag));
    }
    case 3: {
      char b[20];
      std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v.h));
      return ref_integral(o, true, "0x", b);
    }
    default: {
      std::string s;
      utf8(s, v.c);
      // A character follows the text rules, so a precision of 0 drops it and leaves only the
      // padding.
      return (o.flags & (WIDTH_GIVEN | PRECISION_GIVEN)) ? ref_pad(o, s) : s;
    }
  }
}

// Template numbers are written low byte first: the default options word comes out as 20 00 00 60.
void le16(std::vector<uint8_t>& t, uint16_t v) {
  t.push_back(static_cast<uint8_t>(v));
  t.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>& t, uint32_t v) {
  le16(t, static_cast<uint16_t>(v));
  le16(t, static_cast<uint16_t>(v >> 16));
}

}  // namespace

// Builds the template bytes and the expected text side by side, item by item, then formats the
// template once and compares. An item must be added to both or to neither.
ORVA_FUZZ_TARGET(fmt_template) {
  using namespace orva_fuzz;
  Input in{data, size};
  const std::string text = text_from(in, 24);
  // The random right shifts spread the magnitudes, so short numbers turn up as well as full-width
  // ones. Braced initialisation reads the input from left to right, which keeps a given input
  // reproducible.
  Values v{orva::Str(text), in.u64() >> (in.byte() % 64),
           static_cast<int64_t>(in.u64()) >> (in.byte() % 64), in.u64() >> (in.byte() % 64),
           static_cast<char32_t>(CHARS[in.byte() % 8])};
  const uint16_t counts[2] = {static_cast<uint16_t>(in.byte() % 40),
                              static_cast<uint16_t>(in.byte() % 12)};
  // The arguments point into v, which must outlive the formatting call. The first count carries
  // extra high bits while the reference uses counts[0] alone, so a width taken from it matches
  // only if the upper 16 bits are ignored.
  const Argument args[7] = {
      Argument::from_fn(&v.text, &fmt_text), Argument::from_fn(&v.u, &fmt_u64),
      Argument::from_fn(&v.i, &fmt_i64),     Argument::from_fn(&v.h, &fmt_hex),
      Argument::from_fn(&v.c, &fmt_char),    Argument::from_count(counts[0] | 0xABCD0000u),
      Argument::from_count(counts[1]),
  };

  std::vector<uint8_t> tmpl;
  std::string want;
  // The argument the next placeholder prints when it names none. An explicit index moves it too:
  // after index 2 the next one is 3.
  size_t implicit = 0;
  for (int items = 0; items < 24 && in.n > 0; ++items) {
    const uint8_t kind = in.byte();
    if (kind < 0x40) {
      // At most 127 bytes: a short literal's length is its item byte.
      std::string lit = text_from(in, 31);
      // An empty literal would write a length byte of 0, the same byte that ends the template.
      if (lit.empty()) continue;
      tmpl.push_back(static_cast<uint8_t>(lit.size()));
      tmpl.insert(tmpl.end(), lit.begin(), lit.end());
      want += lit;
      continue;
    }
    if (kind < 0x50) {
      // The run of 100 to 355 letters straddles 127, so the long form is also tried with lengths
      // the short form could hold.
      std::string lit = std::string(in.byte() + 100, 'L') + text_from(in, 8);
      tmpl.push_back(0x80);
      le16(tmpl, static_cast<uint16_t>(lit.size()));
      tmpl.insert(tmpl.end(), lit.begin(), lit.end());
      want += lit;
      continue;
    }
    // A placeholder: which optional fields, then their values.
    const uint8_t bits = in.byte();
    Opts o{DEFAULT_OPTIONS, 0, 0};
    const bool has_opts = bits & 1;
    bool width = bits & 2, precision = bits & 4, explicit_index = bits & 8;
    // The "from an argument" bits count only when the field itself is present.
    const bool width_arg = width && (bits & 16), precision_arg = precision && (bits & 32);
    // After value 4 the implicit index would be 5, a count slot, so from there the placeholder has
    // to name its value.
    if (implicit >= VALUE_ARGS) explicit_index = true;
    uint32_t flags = DEFAULT_OPTIONS;
    // A width or precision forces the options word even when its own bit is clear, since
    // WIDTH_GIVEN and PRECISION_GIVEN travel in that word.
    if (has_opts || width || precision) {
      const uint8_t f = in.byte();
      // The low three bits choose the fill, the next two the alignment and the top three the
      // flags: 0x4D gives fill 0xE9, right alignment and ALTERNATE.
      flags = CHARS[f % 8] | (static_cast<uint32_t>((f >> 3) & 3) << 29);
      if (f & 0x20) flags |= PLUS;
      if (f & 0x40) flags |= ALTERNATE;
      if (f & 0x80) flags |= ZERO;
      if (width) flags |= WIDTH_GIVEN;
      if (precision) flags |= PRECISION_GIVEN;
    }
    // Holds either the width itself or the slot of the count that supplies it; width_arg tells
    // which.
    uint16_t wv = width ? (width_arg ? COUNT_A : in.byte() % 40) : 0;
    uint16_t pv = precision ? (precision_arg ? COUNT_B : in.byte() % 12) : 0;
    size_t index = explicit_index ? in.byte() % VALUE_ARGS : implicit;
    // The head byte announces which fields follow. A width taken from an argument plus an explicit
    // index gives 0xC0 + 1 + 2 + 8 + 16 = 0xDB.
    uint8_t head = 0xC0;
    if (has_opts || width || precision) head |= 1;
    if (width) head |= 2;
    if (precision) head |= 4;
    if (explicit_index) head |= 8;
    if (width_arg) head |= 16;
    if (precision_arg) head |= 32;
    tmpl.push_back(head);
    // The fields follow in a fixed order: options, width, precision, index.
    if (head & 1) le32(tmpl, flags);
    if (width) le16(tmpl, wv);
    if (precision) le16(tmpl, pv);
    if (explicit_index) le16(tmpl, static_cast<uint16_t>(index));
    o.flags = flags;
    // The reference needs the resolved numbers, whereas the template received slot numbers.
    o.width = width_arg ? counts[0] : wv;
    o.precision = precision_arg ? counts[1] : pv;
    want += ref_value(index, o, v, text);
    implicit = index + 1;
  }
  // The zero byte ends the template, which is passed on as a bare pointer without a length.
  tmpl.push_back(0);

  orva::string::String got =
      orva::fmt::format::format_inner(orva::fmt::Arguments::from_template(tmpl.data(), args));
  const std::string got_s(reinterpret_cast<const char*>(got.as_bytes().ptr), got.len());
  ORVA_FUZZ_CHECK(got_s == want, "want " + escaped(want) + "\n  got  " + escaped(got_s));
  return 0;
}
