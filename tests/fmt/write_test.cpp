// The template reader, driven by hand-written byte templates, and the request
// builder, which must produce exactly those bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>

#include "support/sink.hpp"

namespace {

using orva::Str;
using orva::u16;
using orva::u32;
using orva::u8;
using orva::usize;
using orva::fmt::Arguments;
using orva::fmt::Formatter;
using orva::fmt::Result;
using orva::fmt::rt::Argument;
using orva_test::render;
using orva_test::StringSink;

// Shows exactly what a placeholder handed to its formatting function:
// "[flags width precision value]".
Result record(const void* v, Formatter& f) {
  // v must point to an int, as the entries made by values() do. The whole record goes out in a
  // single write_str, which lets the failing-sink test count one write per placeholder.
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%08x %u %u %d]", f.options.flags, f.options.width,
                f.options.precision, *static_cast<const int*>(v));
  return f.write_str(Str(buf, std::strlen(buf)));
}

// Multi-byte template fields are stored low byte first: 300 becomes 2C 01.
std::vector<u8> le16(u16 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8)}; }
std::vector<u8> le32(u32 v) {
  return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
          static_cast<u8>(v >> 24)};
}
std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Adds neither a length nor a terminator; the cases put the length byte or the 0x80 header in
// front themselves.
std::vector<u8> text(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Entries keep pointers to these ints, so they live at namespace scope. The values differ, so the
// number in a record shows which entry was read: 12 means entry 2.
const int VALS[4] = {10, 11, 12, 13};

struct TemplateCase {
  const char* name;
  std::vector<u8> bytes;
  std::vector<Argument> args;
  std::string expected;
};

std::vector<Argument> values(int n) {
  std::vector<Argument> a;
  for (int i = 0; i < n; ++i) a.push_back(Argument::from_fn(&VALS[i], &record));
  return a;
}

TEST(Write, StringFormIsOneWriteOfTheText) {
  StringSink s;
  // The braces show that the string form is not parsed: "{}" reaches the sink as text.
  auto r = orva::fmt::write(orva::fmt::Write::of(s), Arguments::from_str(Str("hello {}")));
  EXPECT_TRUE(r.is_ok());
  EXPECT_EQ(s.out, "hello {}");
  EXPECT_EQ(s.calls, 1);
  Arguments a = Arguments::from_str(Str("abc"));
  // In the string form the low bit of word1 is a tag and the length sits above it, so three
  // characters give 7.
  EXPECT_EQ(a.word1, (3u << 1) | 1u);
  EXPECT_TRUE(a.as_str() == Str("abc"));
}

TEST(Write, HandWrittenTemplates) {
  std::string long_text(300, 'L');
  // Entries 0 and 1 are values, and the counts follow as entries 2 (7) and 3 (5, the low 16 bits
  // of 0x10005). The last count case takes its width from entry 3 and its precision from entry 2,
  // hence "5 7".
  std::vector<Argument> with_counts = values(2);
  with_counts.push_back(Argument::from_count(7));
  with_counts.push_back(Argument::from_count(0x10005));  // only the low 16 bits count
  // Zero ends a template, 1 to 0x7F is the length of the literal that follows, and 0x80 precedes a
  // 16-bit length. Larger bytes are placeholders: bits 0 to 3 announce options, width, precision
  // and index, stored in that order, and bits 4 and 5 make width and precision name a count entry.
  // Without options the word is 0x60000020. Without an index the next entry is used, also after an
  // explicit one: index 2, then 0xC0, prints 12 and 13.
  const std::vector<TemplateCase> cases = {
      {"empty", {0x00}, {}, ""},
      {"short literal", cat({{3}, text("abc"), {0}}), {}, "abc"},
      {"127-byte short literal",
       cat({{0x7F}, text(std::string(127, 's')), {0}}),
       {},
       std::string(127, 's')},
      {"long literal", cat({{0x80}, le16(300), text(long_text), {0}}), {}, long_text},
      {"literals in a row", cat({{1}, text("a"), {0x80}, le16(2), text("bc"), {0}}), {}, "abc"},
      {"plain placeholder", {0xC0, 0x00}, values(1), "[60000020 0 0 10]"},
      {"options word", cat({{0xC1}, le32(0x40A0002A), {0}}), values(1), "[40a0002a 0 0 10]"},
      {"width", cat({{0xC3}, le32(0x68000020), le16(65535), {0}}), values(1),
       "[68000020 65535 0 10]"},
      {"precision", cat({{0xC5}, le32(0x70000020), le16(9), {0}}), values(1), "[70000020 0 9 10]"},
      {"width without options word", cat({{0xC2}, le16(4), {0}}), values(1), "[60000020 4 0 10]"},
      {"all literal fields", cat({{0xCF}, le32(0x78000020), le16(5), le16(6), le16(1), {0}}),
       values(2), "[78000020 5 6 11]"},
      {"explicit index then 0xC0", cat({{0xC8}, le16(2), {1}, text(","), {0xC0, 0}}), values(4),
       "[60000020 0 0 12],[60000020 0 0 13]"},
      {"implicit index runs on", cat({{0xC0, 0xC0, 0xC8}, le16(0), {0xC0, 0}}), values(2),
       "[60000020 0 0 10][60000020 0 0 11][60000020 0 0 10][60000020 0 0 11]"},
      {"width from count entry", cat({{0xD3}, le32(0x68000020), le16(2), {0}}), with_counts,
       "[68000020 7 0 10]"},
      {"precision from count entry", cat({{0xE5}, le32(0x70000020), le16(3), {0}}), with_counts,
       "[70000020 0 5 10]"},
      {"both from count entries", cat({{0xF7}, le32(0x78000020), le16(3), le16(2), {0}}),
       with_counts, "[78000020 5 7 10]"},
      {"placeholder without bit 6",
       {0x80 | 0x08, 0x01, 0x00, 0x81, 0x20, 0, 0, 0x60, 0x00},
       values(3),
       "[60000020 0 0 11][60000020 0 0 12]"},
      {"literal around placeholders", cat({{2}, text("<<"), {0xC0}, {2}, text(">>"), {0}}),
       values(1), "<<[60000020 0 0 10]>>"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    // Just two pointers are passed, with no sizes, so each case needs its closing zero byte and an
    // args vector that covers the indices it uses.
    std::string out = render(Arguments::from_template(c.bytes.data(), c.args.data()), &ok);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Write, AFailingSinkStopsTheWalkAtOnce) {
  // 5 writes when nothing fails: "a", placeholder, "b", placeholder, "c".
  const std::vector<u8> bytes =
      cat({{1}, text("a"), {0xC0}, {1}, text("b"), {0xC0}, {1}, text("c"), {0}});
  auto args = values(2);
  for (int fail_at = 0; fail_at < 5; ++fail_at) {
    StringSink s;
    s.fail_at = fail_at;
    auto r = orva::fmt::write(orva::fmt::Write::of(s),
                              Arguments::from_template(bytes.data(), args.data()));
    EXPECT_TRUE(r.is_err()) << fail_at;
    // The sink counts the refused call as well: with fail_at = 2 the calls are 0, 1 and 2, three
    // in total. A higher count would mean that the walk went on after the error.
    EXPECT_EQ(s.calls, fail_at + 1) << "a call after the failure, fail_at=" << fail_at;
  }
  // A sink with the default fail_at of -1 refuses nothing. It confirms the five writes that the
  // loop bound relies on.
  StringSink s;
  EXPECT_TRUE(
      orva::fmt::write(orva::fmt::Write::of(s), Arguments::from_template(bytes.data(), args.data()))
          .is_ok());
  EXPECT_EQ(s.calls, 5);
}

Result failing_fn(const void*, Formatter&) { return orva::fmt::RESULT_ERR; }

TEST(Write, AFailingFormattingFunctionEndsTheRequest) {
  const std::vector<u8> bytes = cat({{0xC0}, {1}, text("x"), {0}});
  // The null value is fine because failing_fn doesn't read it.
  std::vector<Argument> args = {Argument::from_fn(nullptr, &failing_fn)};
  // Starts as true so that the check below fails unless render stores the error. The empty output
  // shows that the literal "x" after the placeholder was not written.
  bool ok = true;
  EXPECT_EQ(render(Arguments::from_template(bytes.data(), args.data()), &ok), "");
  EXPECT_FALSE(ok);
}

// A sink with only write_str: the table supplies the other two operations.
struct OnlyStr {
  std::string out;
  int calls = 0;
  Result write_str(Str s) {
    ++calls;
    out.append(s.ptr, s.len);
    return orva::fmt::RESULT_OK;
  }
};

TEST(WriteTable, SlotsAndDefaults) {
  using orva::fmt::WriteVTable;
  // These offsets presume 8-byte pointers and sizes. Reordering or inserting a slot in the table
  // breaks the build here.
  static_assert(offsetof(WriteVTable, drop_in_place) == 0 && offsetof(WriteVTable, size) == 8 &&
                offsetof(WriteVTable, align) == 16 && offsetof(WriteVTable, write_str) == 24 &&
                offsetof(WriteVTable, write_char) == 32 && offsetof(WriteVTable, write_fmt) == 40);
  OnlyStr sink;
  orva::fmt::Write w = orva::fmt::Write::of(sink);
  // The handle refers to the sink by address and makes no copy, so the sink has to outlive it.
  EXPECT_EQ(w.self, &sink);
  EXPECT_EQ(w.vtable->size, sizeof(OnlyStr));
  EXPECT_EQ(w.vtable->align, alignof(OnlyStr));
  // write_char encodes to UTF-8 and makes one write_str of it.
  for (u32 c : {0x41u, 0xE9u, 0x4E2Du, 0x1F600u}) {
    // Only the call count is reset; the text keeps growing, so the check after the loop sees the
    // four characters together. They take one, two, three and four bytes in UTF-8.
    sink.calls = 0;
    EXPECT_TRUE(w.write_char(c).is_ok());
    EXPECT_EQ(sink.calls, 1);
  }
  EXPECT_EQ(sink.out, "A\u00e9\u4e2d\U0001F600");
  // write_fmt is fmt::write with this sink.
  sink.out.clear();
  int v = 12;
  EXPECT_TRUE(w.write_fmt(ORVA_FORMAT_ARGS("<{:>4}>", v)).is_ok());
  EXPECT_EQ(sink.out, "<  12>");
  // A formatter is itself a sink that forwards unchanged.
  StringSink inner;
  // The formatter carries a width of 9, yet the text sent through it comes out unpadded:
  // forwarding ignores its options, and the nested request uses those of its own placeholder.
  Formatter f(orva::fmt::Write::of(inner), orva::fmt::FormattingOptions{0x68000020, 9, 0});
  orva::fmt::Write fw = orva::fmt::Write::of(f);
  EXPECT_TRUE(fw.write_str(Str("ab")).is_ok());
  EXPECT_TRUE(fw.write_char(0xE9).is_ok());
  EXPECT_TRUE(f.write_fmt(ORVA_FORMAT_ARGS("{}", v)).is_ok());
  EXPECT_EQ(inner.out, "ab\u00e912");
  // The one character written through the formatter reached the inner sink's own write_char. Had
  // it been encoded on the way and sent by write_str, the count would be 0.
  EXPECT_EQ(inner.chars, 1);
}

// --- the builder produces the hand-written bytes ----------------------------

std::vector<u8> template_of(Arguments a) {
  // Walk the template only as far as its end marker, by the item rules.
  std::vector<u8> out;
  // The template has no stored size, so its length is found by walking it, with the same item
  // sizes as the hand-written cases use.
  const u8* p = a.template_bytes();
  for (;;) {
    u8 b = *p++;
    out.push_back(b);
    if (b == 0) return out;
    // n is the number of bytes after the item byte. For 0xC7 it is 4 + 2 + 2 = 8: options, width
    // and precision. Bits 4 and 5 change what a field means but not its size, so they play no part
    // here.
    usize n = 0;
    if (b < 0x80)
      n = b;
    else if (b == 0x80)
      n = 2 + (p[0] | (p[1] << 8));
    else
      n = (b & 1 ? 4 : 0) + (b & 2 ? 2 : 0) + (b & 4 ? 2 : 0) + (b & 8 ? 2 : 0);
    // The payload is copied as a block because it may contain zero bytes, as the options word 20
    // 00 20 60 does; read one by one, they would pass for the end marker.
    out.insert(out.end(), p, p + n);
    p += n;
  }
}

TEST(Builder, StringFormForTextWithoutPlaceholders) {
  Arguments a = orva::fmt::format_args<"">();
  EXPECT_TRUE(a.is_str());
  EXPECT_EQ(a.as_str().len, 0u);
  // Doubled braces are resolved before the form is chosen, so text with escapes but no placeholder
  // still takes the string form.
  Arguments b = orva::fmt::format_args<"a{{b}}c">();
  ASSERT_TRUE(b.is_str());
  EXPECT_EQ(std::string(b.as_str()), "a{b}c");
}

// ASSERT_FALSE returns from the enclosing function, so this works only in functions returning
// void. Commas inside the expected bytes are harmless as long as they stay within parentheses, as
// in cat(...).
#define EXPECT_TEMPLATE(expected, ...)                      \
  do {                                                      \
    Arguments a_ = ORVA_FORMAT_ARGS(__VA_ARGS__);           \
    ASSERT_FALSE(a_.is_str());                              \
    EXPECT_EQ(template_of(a_), (expected)) << #__VA_ARGS__; \
  } while (0)

TEST(Builder, ProducesTheHandWrittenBytes) {
  int v = 1, w = 2, p = 3;
  EXPECT_TEMPLATE(std::vector<u8>({0xC0, 0x00}), "{}", v);
  EXPECT_TEMPLATE(cat({{2}, text("ab"), {0xC0, 0}}), "ab{}", v);
  EXPECT_TEMPLATE(cat({{0xC0}, {1}, text("}"), {0}}), "{}}}", v);
  // 127 is the longest literal that a single length byte can announce; the next case, with 128
  // characters, has to switch to 0x80 and a 16-bit length.
  EXPECT_TEMPLATE(cat({{0x7F}, text(std::string(127, 'x')), {0xC0, 0}}),
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{}",
                  v);
  EXPECT_TEMPLATE(cat({{0x80}, le16(128), text(std::string(128, 'x')), {0xC0, 0}}),
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{}",
                  v);
  // Each bit of the options word the grammar can set.
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x60200020), {0}}), "{:+}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x60400020), {0}}), "{:-}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x60800020), {0}}), "{:#}", v);
  // Here the 0 is the zero-padding flag and not a width of 0: bit 24 is set and no width field
  // follows.
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x61000020), {0}}), "{:0}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x62000020), {0}}), "{:x?}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x64000020), {0}}), "{:X?}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x00000020), {0}}), "{:<}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x20000020), {0}}), "{:>}", v);
  EXPECT_TEMPLATE(cat({{0xC1}, le32(0x4000002A), {0}}), "{:*^}", v);
  // The fill character's code point sits in the low bits of the word: 0x4801F600 is centre
  // alignment (0x40000000), width given (0x08000000) and U+1F600.
  EXPECT_TEMPLATE(cat({{0xC3}, le32(0x4801F600), le16(5), {0}}), "{:\U0001F600^5}", v);
  EXPECT_TEMPLATE(cat({{0xC7}, le32(0x38000020), le16(8), le16(3), {0}}), "{:>8.3}", v);
  // 0x69800020 is the default word plus width given (0x08000000), zero padding (0x01000000) and
  // alternate form (0x00800000). The x leaves no bit; it selects the formatting function in the
  // argument entry.
  EXPECT_TEMPLATE(cat({{0xC3}, le32(0x69800020), le16(18), {0}}), "{:#018x}", v);
  EXPECT_TEMPLATE(cat({{0xC3}, le32(0x68000020), le16(65535), {0}}), "{:65535}", v);
  // Explicit index: repeated use of one entry.
  EXPECT_TEMPLATE(cat({{0xC0}, {1}, text(" "), {0xC8}, le16(0), {0}}), "{0} {0}", v);
  // Entries are laid out in order of first use, not in the caller's order, so "{1} {0}" needs no
  // explicit index.
  EXPECT_TEMPLATE(cat({{0xC0}, {1}, text(" "), {0xC0, 0}}), "{1} {0}", v, w);
  // The same argument under {} and {:?} takes two entries, since they call different functions.
  // The third placeholder therefore has to go back to entry 0 explicitly.
  EXPECT_TEMPLATE(cat({{0xC0, 0xC0, 0xC8}, le16(0), {0}}), "{0}{0:?}{0}", v);
  // Counts from arguments: entries after the value entries.
  EXPECT_TEMPLATE(cat({{0xD3}, le32(0x68000020), le16(1), {0}}), "{:1$}", v, w);
  // The star takes the next argument, p, as the precision before the value is taken from v. The
  // value still comes first in the array, so the count is entry 1.
  EXPECT_TEMPLATE(cat({{0xE5}, le32(0x70000020), le16(1), {0}}), "{:.*}", p, v);
  // Count entries follow the order of the fields, width before precision, and not the argument
  // numbers: w becomes entry 1 and p entry 2.
  EXPECT_TEMPLATE(cat({{0xF7}, le32(0x38000020), le16(1), le16(2), {0}}), "{:>2$.1$}", v, p, w);
}

TEST(Builder, ArgumentArrayHoldsValuesAndCounts) {
  int v = 5;
  unsigned w = 70000;  // saturates to the 16-bit field
  short p = 3;
  // The star uses up p and then v, so the second placeholder prints w, with argument 1, v, as its
  // width. As a value, w is printed in full; the 16-bit limit concerns counts, as the check on big
  // shows.
  auto store = ORVA_FORMAT_ARGS("{:.*}|{:1$}", p, v, w);
  // Value entries: (v, Display) and (w, Display); counts: p, then v.
  EXPECT_EQ(store.args[0].value, &v);
  EXPECT_EQ(store.args[1].value, &w);
  // A count entry has a null value pointer and keeps its number in count.
  EXPECT_EQ(store.args[2].value, nullptr);
  EXPECT_EQ(store.args[2].count, 3u);
  EXPECT_EQ(store.args[3].value, nullptr);
  EXPECT_EQ(store.args[3].count, 5u);
  EXPECT_EQ(render(store), "5|70000");
  unsigned big = 70000;
  // The builder clamps a large count to 65535; cutting it to 16 bits would give 4464 instead. That
  // differs from from_count, which keeps the low 16 bits of what it is given.
  EXPECT_EQ(ORVA_FORMAT_ARGS("{:1$}", 1, big).args[1].count, 65535u);
}

TEST(Builder, RendersThroughTheEngine) {
  struct Case {
    std::string got, want;
  };
  int neg = -42;
  // Some rows fix less obvious rules. With centring, an odd column goes to the right: "ab" in 5
  // columns gets one fill before and two after. In "{:.*}|{:>0$}" argument 0 serves twice, as the
  // precision that cuts "abcdef" to "abc" and as the width of 3 for the 7.
  const Case cases[] = {
      {render(ORVA_FORMAT_ARGS("x={:>8}|", neg)), "x=     -42|"},
      {render(ORVA_FORMAT_ARGS("{:#018x}", 0xbeefu)), "0x000000000000beef"},
      {render(ORVA_FORMAT_ARGS("[{:^9}]", "mid")), "[   mid   ]"},
      {render(ORVA_FORMAT_ARGS("{:\U0001F600^5}", "ab")), "\U0001F600ab\U0001F600\U0001F600"},
      {render(ORVA_FORMAT_ARGS("{0}-{0:x}-{0:X}-{0:o}-{0:b}-{0:e}", 255)),
       "255-ff-FF-377-11111111-2.55e2"},
      {render(ORVA_FORMAT_ARGS("{:.*}|{:>0$}", 3, "abcdef", 7)), "abc|  7"},
      {render(ORVA_FORMAT_ARGS("{} {}", true, U'\u00e9')), "true \u00e9"},
      {render(ORVA_FORMAT_ARGS("{{{}}}", 1)), "{1}"},
      {render(ORVA_FORMAT_ARGS("{:p}", reinterpret_cast<const void*>(0x1234))), "0x1234"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A request that is one integer in "{}" is written by the header without the
// template walk; it must give the engine's text (through the compiled
// request) for every integer type, and pass a sink's failure on.
template <typename T>
void check_lone_integer(T v) {
  auto store = ORVA_FORMAT_ARGS("{}", v);
  // Without this check the comparison could pass emptily: if the builder chose the general store,
  // both writes below would go through the engine.
  static_assert(std::is_same_v<decltype(store), orva::fmt::request::BareIntStore<T>>);
  StringSink inline_sink, engine_sink;
  ASSERT_TRUE(orva::fmt::write(orva::fmt::Write::of(inline_sink), store).is_ok());
  // Converting the store to Arguments yields the compiled request, which forces the template walk
  // for the same value.
  ASSERT_TRUE(orva::fmt::write(orva::fmt::Write::of(engine_sink), Arguments(store)).is_ok());
  // The unary plus promotes 8-bit types to int, so a failure message shows a number and not a
  // character.
  ASSERT_EQ(inline_sink.out, engine_sink.out) << +v;
  StringSink failing;
  failing.fail_at = 0;
  EXPECT_TRUE(orva::fmt::write(orva::fmt::Write::of(failing), store).is_err());
}

template <typename T>
void check_lone_integers() {
  using L = std::numeric_limits<T>;
  // The values straddle the changes from one to two, two to three and three to four digits. In
  // 8-bit types the last two wrap, 1000 to 232 for u8, and serve as ordinary samples.
  for (T v : {L::min(), L::max(), T(0), T(1), T(9), T(10), T(99), T(100), T(999), T(1000)})
    check_lone_integer(v);
  if constexpr (std::is_signed_v<T>)
    for (T v : {T(-1), T(-9), T(-10), T(-1000)}) check_lone_integer(v);
  // The generator is local, so each integer type starts from the same seed and its samples don't
  // depend on which tests ran before.
  orva::u64 s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    check_lone_integer(static_cast<T>(s >> (s % 64)));
  }
}

// One integer placeholder with options is also written by the header; the
// text must be the engine's for every option the padded path takes.
template <orva::fmt::request::Literal S, typename T>
void check_padded_integer(T v) {
  // The format string is a template parameter because the store type, and with it the path taken,
  // is decided at compile time.
  auto store = orva::fmt::format_args<S>(v);
  static_assert(!std::is_same_v<decltype(store), orva::fmt::request::ArgStore<1>>,
                "the padded path should take this one");
  StringSink inline_sink, engine_sink;
  ASSERT_TRUE(orva::fmt::write(orva::fmt::Write::of(inline_sink), store).is_ok());
  ASSERT_TRUE(orva::fmt::write(orva::fmt::Write::of(engine_sink), Arguments(store)).is_ok());
  ASSERT_EQ(inline_sink.out, engine_sink.out) << S.s << " " << +v;
  StringSink failing;
  failing.fail_at = 0;
  EXPECT_TRUE(orva::fmt::write(orva::fmt::Write::of(failing), store).is_err());
}

template <typename T>
void check_padded_integers(T v) {
  // Each literal is its own instantiation, so the list cannot be a runtime loop. It mixes widths
  // shorter and longer than the number, sign and zero flags, prefixes and both hex cases. The é
  // and emoji fills take two and four bytes per column, so the bytes written can exceed the width:
  // 7 under the emoji format takes 1 + 4 * 4 = 17.
  check_padded_integer<"{:5}">(v);
  check_padded_integer<"{:<5}">(v);
  check_padded_integer<"{:^7}">(v);
  check_padded_integer<"{:>22}">(v);
  check_padded_integer<"{:+}">(v);
  check_padded_integer<"{:+08}">(v);
  check_padded_integer<"{:08}">(v);
  check_padded_integer<"{:*^12}">(v);
  check_padded_integer<"{:\u00e9>6}">(v);
  check_padded_integer<"{:\U0001F600<5}">(v);
  check_padded_integer<"{0:>4}">(v);
  check_padded_integer<"{:x}">(v);
  check_padded_integer<"{:#x}">(v);
  check_padded_integer<"{:#X}">(v);
  check_padded_integer<"{:#018x}">(v);
  check_padded_integer<"{:#010X}">(v);
  check_padded_integer<"{:+#x}">(v);
  check_padded_integer<"{:-^20x}">(v);
  check_padded_integer<"{:08x}">(v);
}

template <typename T>
void check_padded_integers_of() {
  using L = std::numeric_limits<T>;
  for (T v : {L::min(), L::max(), T(0), T(1), T(9), T(10)}) check_padded_integers(v);
  if constexpr (std::is_signed_v<T>) check_padded_integers(T(-1));
  orva::u64 s = 0x243F6A8885A308D3ull;
  for (int i = 0; i < 300; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // Shifting by 0 to 63 bits varies the digit count, so the same width sometimes pads and
    // sometimes is already exceeded.
    check_padded_integers(static_cast<T>(s >> (s % 64)));
  }
}

TEST(Builder, AnIntegerPlaceholderWithOptionsWritesTheEnginesText) {
  check_padded_integers_of<orva::u8>();
  check_padded_integers_of<orva::u16>();
  check_padded_integers_of<orva::u32>();
  check_padded_integers_of<orva::u64>();
  check_padded_integers_of<orva::i8>();
  check_padded_integers_of<orva::i32>();
  check_padded_integers_of<orva::i64>();
  // Precision, counts from arguments, other traits, more text, or padding
  // past the small buffer keep the compiled request.
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:.3}", 1)), orva::fmt::request::ArgStore<1>>);
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:o}", 1)), orva::fmt::request::ArgStore<1>>);
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:#?}", 1)), orva::fmt::request::ArgStore<1>>);
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:>65}", 1)), orva::fmt::request::ArgStore<1>>);
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:x} ", 1)), orva::fmt::request::ArgStore<1>>);
  // The store's parameter counts entries, not placeholders: this request has one placeholder but
  // two entries, the value and its width.
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:>1$}", 1, 5)), orva::fmt::request::ArgStore<2>>);
}

TEST(Builder, ALoneIntegerPlaceholderWritesTheEnginesText) {
  check_lone_integers<orva::u8>();
  check_lone_integers<orva::u16>();
  check_lone_integers<orva::u32>();
  check_lone_integers<orva::u64>();
  check_lone_integers<orva::i8>();
  check_lone_integers<orva::i16>();
  check_lone_integers<orva::i32>();
  check_lone_integers<orva::i64>();
  // i64 and long long may be distinct types of the same size, and the store is chosen by type, so
  // both spellings are checked.
  check_lone_integers<long long>();
  check_lone_integers<unsigned long long>();
  // Everything else keeps the compiled request.
  static_assert(!std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:?}", 1)),
                                orva::fmt::request::BareIntStore<int>>);
  static_assert(!std::is_same_v<decltype(ORVA_FORMAT_ARGS("{:5}", 1)),
                                orva::fmt::request::BareIntStore<int>>);
  static_assert(
      !std::is_same_v<decltype(ORVA_FORMAT_ARGS("x{}", 1)), orva::fmt::request::BareIntStore<int>>);
  // bool is an integral type in C++ but must print as "true", so it has to be kept off the integer
  // path.
  static_assert(
      std::is_same_v<decltype(ORVA_FORMAT_ARGS("{}", true)), orva::fmt::request::ArgStore<1>>);
  static_assert(std::is_same_v<decltype(ORVA_FORMAT_ARGS("{}", orva::u128{1})),
                               orva::fmt::request::ArgStore<1>>);
}

}  // namespace
