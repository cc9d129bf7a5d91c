// Demangling of both schemes through the public header: hand-built names
// with their plain and alternate renderings, suffix handling, every
// validation failure, and the limits on hostile input.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/builders.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orva;
namespace dm = orva::backtrace::demangle;
using fmt::Formatter;
using fmt::FormattingOptions;

struct Sink {
  std::string out;
  size_t fail_after = SIZE_MAX;  // bytes accepted before every write fails
  fmt::Result write_str(Str s) {
    if (s.len > fail_after) return fmt::RESULT_ERR;
    fail_after -= s.len;
    out.append(s.ptr, s.len);
    return fmt::RESULT_OK;
  }
};

Str S(const std::string& s) { return Str(s.data(), s.size()); }

template <typename Trait, typename T>
std::string render_with(const T& v, bool alternate, bool* ok = nullptr) {
  Sink s;
  FormattingOptions o = FormattingOptions::new_();
  o.set_flag(FormattingOptions::ALTERNATE, alternate);
  Formatter f(fmt::Write::of(s), o);
  fmt::Result r = Trait::fmt(v, f);
  if (ok) *ok = r.is_ok();
  return s.out;
}

// Display of the whole recognition result, plain or alternate.
std::string show(const std::string& sym, bool alternate) {
  dm::Demangle d = dm::demangle(S(sym));
  bool ok = false;
  std::string out = render_with<fmt::Display<dm::Demangle>>(d, alternate, &ok);
  EXPECT_TRUE(ok) << sym;
  return out;
}

bool recognized(const std::string& sym) { return dm::try_demangle(S(sym)).is_ok(); }

// Legacy names from their elements: "_ZN", length-prefixed elements, "E".
std::string legacy(const std::vector<std::string>& elements, const std::string& prefix = "_ZN") {
  std::string s = prefix;
  for (const std::string& e : elements) s += std::to_string(e.size()) + e;
  return s + "E";
}

// ---------------------------------------------------------------------------
// Legacy scheme

struct LegacyCase {
  std::vector<std::string> elements;
  const char* plain;
  const char* alternate;
};

TEST(DemangleLegacy, RendersElementsEscapesAndHashes) {
  const LegacyCase cases[] = {
      {{"a", "b", "h0123456789abcdef"}, "a::b::h0123456789abcdef", "a::b"},
      {{"orva", "io", "stdio", "_print", "h5f3a0c1d2e4b6a78"},
       "orva::io::stdio::_print::h5f3a0c1d2e4b6a78",
       "orva::io::stdio::_print"},
      {{"a"}, "a", "a"},
      // Hash detection: "h" then only hex digits, either case, any length;
      // only the last element is dropped.
      {{"a", "hABCdef09"}, "a::hABCdef09", "a"},
      {{"a", "h"}, "a::h", "a"},
      {{"a", "hxyz"}, "a::hxyz", "a::hxyz"},
      {{"h12", "b"}, "h12::b", "h12::b"},
      {{"h12"}, "h12", ""},
      // Escapes.
      {{"$LT$impl$GT$"}, "<impl>", "<impl>"},
      {{"_$LT$x$GT$"}, "<x>", "<x>"},
      {{"_x"}, "_x", "_x"},
      {{"$SP$$BP$$RF$$LT$$GT$$LP$$RP$$C$"}, "@*&<>(),", "@*&<>(),"},
      {{"a$u20$b"}, "a b", "a b"},
      {{"$u41$$u3b1$$u1f600$"}, "A\xce\xb1\xf0\x9f\x98\x80", "A\xce\xb1\xf0\x9f\x98\x80"},
      // Controls, surrogates, out-of-range values, upper-case or missing
      // digits stop decoding: the rest of the element is written as it is.
      {{"a$u7f$b$LT$"}, "a$u7f$b$LT$", "a$u7f$b$LT$"},
      {{"x$u9f$y"}, "x$u9f$y", "x$u9f$y"},
      {{"x$u0$y"}, "x$u0$y", "x$u0$y"},
      {{"$LT$$ud800$$GT$"}, "<$ud800$$GT$", "<$ud800$$GT$"},
      {{"$u110000$"}, "$u110000$", "$u110000$"},
      {{"$u100000000$"}, "$u100000000$", "$u100000000$"},
      {{"$u41A$"}, "$u41A$", "$u41A$"},
      {{"$uG$"}, "$uG$", "$uG$"},
      {{"$u$"}, "$u$", "$u$"},
      {{"a$LT$b$ZZ$c$GT$"}, "a<b$ZZ$c$GT$", "a<b$ZZ$c$GT$"},
      {{"$$x"}, "$$x", "$$x"},
      {{"a$b"}, "a$b", "a$b"},
      {{"a$"}, "a$", "a$"},
      // Dots: ".." is a path separator, a single one stays.
      {{"a..b"}, "a::b", "a::b"},
      {{"a.b", "c"}, "a.b::c", "a.b::c"},
      {{"..."}, "::.", "::."},
      {{"$LT$T$u20$as$u20$orva..fmt..Debug$GT$", "fmt", "h0000000000000000"},
       "<T as orva::fmt::Debug>::fmt::h0000000000000000",
       "<T as orva::fmt::Debug>::fmt"},
      // Empty elements.
      {{"a", ""}, "a::", "a::"},
  };
  for (const LegacyCase& c : cases) {
    std::string sym = legacy(c.elements);
    EXPECT_TRUE(recognized(sym)) << sym;
    EXPECT_EQ(show(sym, false), c.plain) << sym;
    EXPECT_EQ(show(sym, true), c.alternate) << sym;
  }
}

TEST(DemangleLegacy, ThreePrefixes) {
  for (const char* prefix : {"_ZN", "ZN", "__ZN"}) {
    std::string sym = legacy({"a", "b"}, prefix);
    EXPECT_EQ(show(sym, false), "a::b") << sym;
    dm::Demangle d = dm::demangle(S(sym));
    ASSERT_EQ(d.style.kind, dm::DemangleStyle::Kind::Legacy);
    EXPECT_EQ(d.style.elements, 2u);
    EXPECT_EQ(std::string(d.style.inner.ptr, d.style.inner.len), "1a1bE");
  }
  // Each prefix needs at least two bytes after it.
  EXPECT_FALSE(recognized("_ZNE"));
  EXPECT_FALSE(recognized("ZNE"));
  EXPECT_FALSE(recognized("__ZNE"));
  // Zero elements are allowed.
  EXPECT_EQ(show("_ZNE.a", false), ".a");
  EXPECT_TRUE(recognized("_ZNE.a"));
}

TEST(DemangleLegacy, MalformedNamesShowUnchanged) {
  const std::string bad[] = {
      "_ZN1aX",                        // not a digit where a length is expected
      "_ZN1a",                         // runs out before "E"
      "_ZN5abcE",                      // element longer than the input
      "_ZN1abE",                       // "b" where a length is expected
      "_ZN99999999999999999999999aE",  // length overflows
      "_ZN2\xc3\xa9"
      "E",        // not ASCII
      "_ZN1aEv",  // a C++ name: the rest is not a "." suffix
      "_ZN1aE+0x10",
      "_ZN1aE.c\xc3\xa9",
      "_ZN1aE. x",
      "_ZNa",
      "_Z1a",
      "foo",
      "",
  };
  for (const std::string& sym : bad) {
    EXPECT_FALSE(recognized(sym)) << sym;
    dm::Demangle d = dm::demangle(S(sym));
    EXPECT_TRUE(d.style.is_none()) << sym;
    EXPECT_EQ(d.suffix.len, 0u) << sym;
    EXPECT_EQ(show(sym, false), sym);
    EXPECT_EQ(show(sym, true), sym);
  }
}

// ---------------------------------------------------------------------------
// Structured scheme

// Base-62 numbers: "_" is 0, otherwise the digits of value - 1, then "_".
std::string b62(uint64_t v) {
  if (v == 0) return "_";
  static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t x = v - 1;
  std::string d;
  do {
    d.insert(d.begin(), DIGITS[x % 62]);
    x /= 62;
  } while (x != 0);
  return d + "_";
}

struct StructuredCase {
  const char* sym;
  const char* plain;
  const char* alternate;
};

TEST(DemangleStructured, PathsTypesAndConstants) {
  const StructuredCase cases[] = {
      {"_JNvC3foo3bar", "foo::bar", "foo::bar"},
      // Package disambiguators: absent 0, "s_" 1, "sd_" 15; shown in hex.
      {"_JNvCs_3foo3bar", "foo[1]::bar", "foo::bar"},
      {"_JNvCsd_3foo3bar", "foo[f]::bar", "foo::bar"},
      {"_JNvCsA_3foo3bar", "foo[26]::bar", "foo::bar"},
      // Upper-case namespaces.
      {"_JNCNvC3foo4main0", "foo::main::{closure#0}", "foo::main::{closure#0}"},
      {"_JNCNvC3foo4mains0_0", "foo::main::{closure#2}", "foo::main::{closure#2}"},
      {"_JNSNvC3foo3bar6vtable", "foo::bar::{shim:vtable#0}", "foo::bar::{shim:vtable#0}"},
      {"_JNXC3foo0", "foo::{X#0}", "foo::{X#0}"},
      // A lower-case namespace with an empty name adds nothing.
      {"_JNvC3foo0", "foo", "foo"},
      // Identifiers: "_" separates a name that starts with a digit.
      {"_JNvC3foo3_1ab", "foo::1ab", "foo::1ab"},
      {"_JNvC3foo4__ab_", "foo::_ab_", "foo::_ab_"},
      // Generic arguments: "::" only where a value is named.
      {"_JINvC3foo3barmE", "foo::bar::<u32>", "foo::bar::<u32>"},
      {"_JINvC3foo3barINvC4orva3VecmEE", "foo::bar::<orva::Vec<u32>>",
       "foo::bar::<orva::Vec<u32>>"},
      {"_JNvINvC4orva3VecmE3new", "orva::Vec::<u32>::new", "orva::Vec::<u32>::new"},
      {"_JINvC1f1gE", "f::g::<>", "f::g::<>"},
      // Impl paths.
      {"_JNvMC3fooNvC3foo3Bar3new", "<foo::Bar>::new", "<foo::Bar>::new"},
      {"_JNvMs_NvC3foo4implNvC3foo3Bar3new", "<foo::Bar>::new", "<foo::Bar>::new"},
      {"_JNvXC3fooNvC3foo3BarNvC4orva5Clone5clone", "<foo::Bar as orva::Clone>::clone",
       "<foo::Bar as orva::Clone>::clone"},
      {"_JNvYmNvC4orva5Clone5clone", "<u32 as orva::Clone>::clone", "<u32 as orva::Clone>::clone"},
      // Every basic type.
      {"_JINvC1f1gabcdefhijlmnopstuvxyzE",
       "f::g::<i8, bool, char, f64, str, f32, u8, isize, usize, i32, u32, i128, u128, _, i16, u16, "
       "(), ..., i64, "
       "u64, !>",
       "f::g::<i8, bool, char, f64, str, f32, u8, isize, usize, i32, u32, i128, u128, _, i16, u16, "
       "(), ..., i64, "
       "u64, !>"},
      {"_JINvC1f1gRmQmPmOmAmj3_SmTETmETmmEE",
       "f::g::<&u32, &mut u32, *const u32, *mut u32, [u32; 3usize], [u32], (), (u32,), (u32, u32)>",
       "f::g::<&u32, &mut u32, *const u32, *mut u32, [u32; 3], [u32], (), (u32,), (u32, u32)>"},
      // Lifetimes and binders.
      {"_JINvC1f1gL_RL_mE", "f::g::<'_, &u32>", "f::g::<'_, &u32>"},
      {"_JINvC1f1gFG_RL0_mEuE", "f::g::<for<'a> fn(&'a u32)>", "f::g::<for<'a> fn(&'a u32)>"},
      {"_JINvC1f1gFG0_RL0_mQL1_mEmE", "f::g::<for<'a, 'b> fn(&'b u32, &'a mut u32) -> u32>",
       "f::g::<for<'a, 'b> fn(&'b u32, &'a mut u32) -> u32>"},
      {"_JINvC1f1gFG_FG_RL0_mRL1_mEuEuE", "f::g::<for<'a> fn(for<'b> fn(&'b u32, &'a u32))>",
       "f::g::<for<'a> fn(for<'b> fn(&'b u32, &'a u32))>"},
      // Function types.
      {"_JINvC1f1gFEuFEmFmmEuE", "f::g::<fn(), fn() -> u32, fn(u32, u32)>",
       "f::g::<fn(), fn() -> u32, fn(u32, u32)>"},
      {"_JINvC1f1gFUKCEuFK9zelk_callEuFUEuE",
       "f::g::<unsafe extern \"C\" fn(), extern \"zelk-call\" fn(), unsafe fn()>",
       "f::g::<unsafe extern \"C\" fn(), extern \"zelk-call\" fn(), unsafe fn()>"},
      // Trait objects.
      {"_JINvC1f1gDNvC4orva5DebugEL_E", "f::g::<dyn orva::Debug>", "f::g::<dyn orva::Debug>"},
      {"_JINvC1f1gFG_RL0_DNvC4orva5DebugEL0_EuE", "f::g::<for<'a> fn(&'a dyn orva::Debug + 'a)>",
       "f::g::<for<'a> fn(&'a dyn orva::Debug + 'a)>"},
      {"_JINvC1f1gDNvC4orva8Iteratorp4Itemmp1TuNvC4orva4SendEL_E",
       "f::g::<dyn orva::Iterator<Item = u32, T = ()> + orva::Send>",
       "f::g::<dyn orva::Iterator<Item = u32, T = ()> + orva::Send>"},
      {"_JINvC1f1gDINvC4orva2FnTmEEp6OutputmEL_E", "f::g::<dyn orva::Fn<(u32,), Output = u32>>",
       "f::g::<dyn orva::Fn<(u32,), Output = u32>>"},
      {"_JINvC1f1gDG_INvC4orva2FnTRL0_mEEp6OutputuEL_E",
       "f::g::<dyn for<'a> orva::Fn<(&'a u32,), Output = ()>>",
       "f::g::<dyn for<'a> orva::Fn<(&'a u32,), Output = ()>>"},
      // Pattern types.
      {"_JINvC1f1gWmRm1_m9_E", "f::g::<u32 is 1u32..=9u32>", "f::g::<u32 is 1..=9>"},
      {"_JINvC1f1gWmORm1_m2_Rm5_m5_EE", "f::g::<u32 is 1u32..=2u32 | 5u32..=5u32>",
       "f::g::<u32 is 1..=2 | 5..=5>"},
      {"_JINvC1f1gWRmNE", "f::g::<&u32 is !null>", "f::g::<&u32 is !null>"},
      // Constants.
      {"_JINvC1f1gKj3_Kln2a_Km00ff_Kh_KpE", "f::g::<3usize, -42i32, 255u32, 0u8, _>",
       "f::g::<3, -42, 255, 0, _>"},
      {"_JINvC1f1gKo10000000000000000_Kaffffffffffffffff_E",
       "f::g::<0x10000000000000000u128, 18446744073709551615i8>",
       "f::g::<0x10000000000000000, 18446744073709551615>"},
      {"_JINvC1f1gKb1_Kb0_Kb_E", "f::g::<true, false, false>", "f::g::<true, false, false>"},
      {"_JINvC1f1gKc61_Kc27_Kc22_Kca_Kc5c_Kce9_Kc1f600_E",
       "f::g::<'a', '\\'', '\"', '\\n', '\\\\', '\xc3\xa9', '\xf0\x9f\x98\x80'>",
       "f::g::<'a', '\\'', '\"', '\\n', '\\\\', '\xc3\xa9', '\xf0\x9f\x98\x80'>"},
      {"_JINvC1f1gKRe616263_KRe_KRe2227_KRec3a90a_Ke616263_E",
       "f::g::<\"abc\", \"\", \"\\\"'\", \"\xc3\xa9\\n\", {*\"abc\"}>",
       "f::g::<\"abc\", \"\", \"\\\"'\", \"\xc3\xa9\\n\", {*\"abc\"}>"},
      {"_JINvC1f1gKRb1_KQb1_KAb1_b0_EKAEKTb1_EKTEKTb1_b0_EKARe61_EE",
       "f::g::<{&true}, {&mut true}, {[true, false]}, {[]}, {(true,)}, {()}, {(true, false)}, "
       "{[\"a\"]}>",
       "f::g::<{&true}, {&mut true}, {[true, false]}, {[]}, {(true,)}, {()}, {(true, false)}, "
       "{[\"a\"]}>"},
      {"_JINvC1f1gKVNvC1f3FooUKVNvC1f3FooTb1_j2_EKVNvC1f3FooS1xb1_1yj2_EKVINvC1f3FoomEUE",
       "f::g::<{f::Foo}, {f::Foo(true, 2usize)}, {f::Foo { x: true, y: 2usize }}, {f::Foo::<u32>}>",
       "f::g::<{f::Foo}, {f::Foo(true, 2)}, {f::Foo { x: true, y: 2 }}, {f::Foo::<u32>}>"},
      {"_JINvC1f1gKRRb1_E", "f::g::<{&&true}>", "f::g::<{&&true}>"},
      // Back-references (positions count from the first byte after "_J").
      {"_JINvC3foo3barB2_E", "foo::bar::<foo>", "foo::bar::<foo>"},
      {"_JINvC3foo3barNvB2_3bazE", "foo::bar::<foo::baz>", "foo::bar::<foo::baz>"},
      {"_JINvC1f1gKj7_KB8_E", "f::g::<7usize, 7usize>", "f::g::<7, 7>"},
      {"_JINvC1f1gDNvC4orva5DebugEL_DB8_EL_E", "f::g::<dyn orva::Debug, dyn orva::Debug>",
       "f::g::<dyn orva::Debug, dyn orva::Debug>"},
      // Punycode identifiers.
      {"_JNvC3foou9bcher_kva",
       "foo::b\xc3\xbc"
       "cher",
       "foo::b\xc3\xbc"
       "cher"},
      {"_JNvC3foou3tda", "foo::\xc3\xbc", "foo::\xc3\xbc"},
      {"_JNvC3foou3TDA", "foo::\xc3\xbc", "foo::\xc3\xbc"},
      {"_JNvC3foou10mnchen_3ya", "foo::m\xc3\xbcnchen", "foo::m\xc3\xbcnchen"},
      {"_JNvC3foou3n3h", "foo::\xe2\x98\x83", "foo::\xe2\x98\x83"},
      {"_JNvC3foou5mxacd", "foo::\xce\xb1\xce\xb2\xce\xb3", "foo::\xce\xb1\xce\xb2\xce\xb3"},
      {"_JNvC3foou15gdel_escher_rfb",
       "foo::g\xc3\xb6"
       "del_escher",
       "foo::g\xc3\xb6"
       "del_escher"},
      {"_JNvC3foou2a!", "foo::punycode{a!}", "foo::punycode{a!}"},
      {"_JNvC3foou1z", "foo::punycode{z}", "foo::punycode{z}"},
      {"_JNvC3foou3a_z", "foo::punycode{a_z}", "foo::punycode{a_z}"},
      // The instantiating package is validated, not shown.
      {"_JNvC3foo3barC3baz", "foo::bar", "foo::bar"},
      {"_JNvC3foo3barNvCs_3baz1q.cold", "foo::bar.cold", "foo::bar.cold"},
      {"JNvC3foo3bar", "foo::bar", "foo::bar"},
      {"__JNvC3foo3bar", "foo::bar", "foo::bar"},
  };
  for (const StructuredCase& c : cases) {
    dm::Demangle d = dm::demangle(Str::from_cstr(c.sym));
    EXPECT_EQ(d.style.kind, dm::DemangleStyle::Kind::Structured) << c.sym;
    EXPECT_EQ(show(c.sym, false), c.plain) << c.sym;
    EXPECT_EQ(show(c.sym, true), c.alternate) << c.sym;
  }
}

// A small encoder: builds random names from a structure together with the
// renderings the structure calls for, then checks the demangler agrees.
struct Rendered {
  std::string mangled, plain, alternate;
  Rendered& operator+=(const Rendered& o) {
    mangled += o.mangled;
    plain += o.plain;
    alternate += o.alternate;
    return *this;
  }
};

Rendered lit(const std::string& m, const std::string& text) { return {m, text, text}; }
Rendered text(const std::string& t) { return {"", t, t}; }

struct Encoder {
  std::mt19937 rng{12345};
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  std::string name() {
    static const char* NAMES[] = {"a", "foo", "Vec", "new", "_x", "x1", "tour"};
    return NAMES[pick(7)];
  }
  // A "_" separates the length from a name that starts with a digit or "_".
  static std::string ident(const std::string& n) {
    bool sep = n[0] == '_' || (n[0] >= '0' && n[0] <= '9');
    return std::to_string(n.size()) + (sep ? "_" : "") + n;
  }

  Rendered path(int depth, bool in_value) {
    int kind = depth > 3 ? 0 : pick(4);
    if (kind == 0) {
      std::string n = name();
      uint64_t dis = pick(3) == 0 ? 0 : 1 + static_cast<uint64_t>(pick(5000));
      std::string m = "C" + (dis ? "s" + b62(dis - 1) : "") + ident(n);
      char hex[32];
      snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(dis));
      return {m, n + (dis ? std::string("[") + hex + "]" : ""), n};
    }
    if (kind == 1) {
      Rendered r = lit("Nv", "");
      r += path(depth + 1, in_value);
      std::string n = name();
      r += lit(ident(n), "::" + n);
      return r;
    }
    if (kind == 2) {
      Rendered r = lit("NC", "");
      r += path(depth + 1, in_value);
      int dis = pick(70);
      r += lit((dis ? "s" + b62(dis - 1) : "") + "0", "::{closure#" + std::to_string(dis) + "}");
      return r;
    }
    Rendered r = lit("I", "");
    r += path(depth + 1, in_value);
    r += text(in_value ? "::<" : "<");
    int n = pick(3);
    for (int i = 0; i < n; ++i) {
      if (i) r += text(", ");
      r += generic_arg(depth + 1);
    }
    r += lit("E", ">");
    return r;
  }

  Rendered generic_arg(int depth) {
    if (pick(4) == 0) {
      Rendered r = lit("K", "");
      r += constant();
      return r;
    }
    return type(depth);
  }

  Rendered constant() {
    switch (pick(4)) {
      case 0: {
        uint64_t v = rng() % 100000;
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(v));
        return {std::string("m") + hex + "_", std::to_string(v) + "u32", std::to_string(v)};
      }
      case 1: {
        uint64_t v = 1 + rng() % 1000;
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(v));
        return {std::string("xn") + hex + "_", "-" + std::to_string(v) + "i64",
                "-" + std::to_string(v)};
      }
      case 2: {
        bool b = pick(2) != 0;
        return lit(b ? "b1_" : "b0_", b ? "true" : "false");
      }
      default: {
        char c = static_cast<char>('a' + pick(26));
        char hex[8];
        snprintf(hex, sizeof hex, "%x", c);
        return lit(std::string("c") + hex + "_", std::string("'") + c + "'");
      }
    }
  }

  Rendered type(int depth) {
    static const std::pair<char, const char*> BASIC[] = {{'a', "i8"},  {'b', "bool"}, {'m', "u32"},
                                                         {'e', "str"}, {'u', "()"},   {'y', "u64"},
                                                         {'z', "!"}};
    int kind = depth > 4 ? 0 : pick(9);
    switch (kind) {
      case 0: {
        auto [c, n] = BASIC[pick(7)];
        return lit(std::string(1, c), n);
      }
      case 1: {
        Rendered r = lit("R", "&");
        r += type(depth + 1);
        return r;
      }
      case 2: {
        Rendered r = lit("Q", "&mut ");
        r += type(depth + 1);
        return r;
      }
      case 3: {
        Rendered r = lit(pick(2) ? "P" : "O", "");
        r.plain = r.alternate = r.mangled == "P" ? "*const " : "*mut ";
        r += type(depth + 1);
        return r;
      }
      case 4: {
        Rendered r = lit("S", "[");
        r += type(depth + 1);
        r += text("]");
        return r;
      }
      case 5: {
        Rendered r = lit("A", "[");
        r += type(depth + 1);
        uint64_t n = rng() % 64;
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(n));
        r += {std::string("j") + hex + "_", "; " + std::to_string(n) + "usize]",
              "; " + std::to_string(n) + "]"};
        return r;
      }
      case 6: {
        Rendered r = lit("T", "(");
        int n = pick(4);
        for (int i = 0; i < n; ++i) {
          if (i) r += text(", ");
          r += type(depth + 1);
        }
        r += lit("E", n == 1 ? ",)" : ")");
        return r;
      }
      case 7: {
        Rendered r = lit("F", "fn(");
        int n = pick(3);
        for (int i = 0; i < n; ++i) {
          if (i) r += text(", ");
          r += type(depth + 1);
        }
        r += lit("E", ")");
        if (pick(2)) {
          r += lit("u", "");
        } else {
          r += text(" -> ");
          Rendered ret = type(depth + 1);
          if (ret.mangled == "u") ret = lit("m", "u32");
          r += ret;
        }
        return r;
      }
      default:
        return path(depth + 1, false);
    }
  }
};

TEST(DemangleStructured, RoundTripsNamesBuiltFromAStructure) {
  Encoder e;
  for (int i = 0; i < 3000; ++i) {
    Rendered r = e.path(0, true);
    std::string sym = "_J" + r.mangled;
    ASSERT_TRUE(recognized(sym)) << sym;
    ASSERT_EQ(show(sym, false), r.plain) << sym;
    ASSERT_EQ(show(sym, true), r.alternate) << sym;
    // With an instantiating package and a suffix.
    std::string with = sym + "Cs_3pkg.cold";
    ASSERT_EQ(show(with, true), r.alternate + ".cold") << with;
  }
}

TEST(DemangleStructured, LongPunycodeFallsBackToTheRawText) {
  // 128 decoded characters fit, 129 do not.
  std::string fits = std::string(127, 'a') + "_tda";  // 127 'a' and one 'ü'
  std::string sym = "_JNvC1fu" + std::to_string(fits.size()) + fits;
  std::string out = show(sym, false);
  EXPECT_EQ(out.substr(0, 3), "f::");
  EXPECT_EQ(out.size(), 3 + 127 + 2) << out;
  std::string over = std::string(128, 'a') + "_tda";
  std::string sym2 = "_JNvC1fu" + std::to_string(over.size()) + over;
  EXPECT_EQ(show(sym2, false), "f::punycode{" + over + "}");
}

TEST(DemangleStructured, LifetimesBeyondTheAlphabet) {
  // A binder of 27 lifetimes: "G" + the number 26.
  std::string sym = "_JINvC1f1gFG" + b62(26) + "RL" + b62(1) + "mRL" + b62(27) + "mEuE";
  std::string expect = "f::g::<for<";
  for (int i = 0; i < 26; ++i) expect += std::string(i ? ", '" : "'") + static_cast<char>('a' + i);
  expect += ", '_26> fn(&'_26 u32, &'a u32)>";
  EXPECT_EQ(show(sym, false), expect);
}

TEST(DemangleStructured, MalformedNamesAreNotRecognised) {
  const char* bad[] = {
      "_J",  // nothing after the prefix
      "J",
      "__J",
      "_Jx",                              // must start with an upper-case tag
      "_JNvC3fo",                         // identifier runs out
      "_JNvC3foo",                        // missing the name
      "_JNvC3foo3bar\xc3\xa9",            // not ASCII
      "_JQ",                              // unknown path tag
      "_JN!C3foo3bar",                    // namespace not a letter
      "_JINvC1f1gm",                      // argument list not closed
      "_JINvC1f1gkE",                     // k is not a type
      "_JINvC1f1gL0_E",                   // lifetime index above the bound ones
      "_JINvC1f1gFG_RL1_mEuE",            // index 2 with one bound lifetime
      "_JINvC1f1gDNvC1a1bEE",             // trait object without its lifetime
      "_JINvC1f1gKb2_E",                  // bool other than 0 and 1
      "_JINvC1f1gKmfg_E",                 // not a hex nibble
      "_JINvC1f1gKmAB_E",                 // upper-case nibbles
      "_JINvC1f1gKcd800_E",               // surrogate
      "_JINvC1f1gKc110000_E",             // beyond the code space
      "_JINvC1f1gKRe6_E",                 // odd number of nibbles
      "_JINvC1f1gKRec3_E",                // truncated UTF-8
      "_JINvC1f1gKRec0af_E",              // overlong UTF-8
      "_JINvC1f1gKRefe_E",                // never UTF-8
      "_JINvC1f1gKVNvC1a1bXE",            // unknown field kind
      "_JINvC1f1gKzE",                    // z is not a constant kind
      "_JINvC1f1gWmXE",                   // unknown pattern
      "_JINvC1f1gFKu3xyzEuE",             // punycode ABI name
      "_JINvC3foo3barBb_E",               // back-reference to itself
      "_JINvC3foo3barBz_E",               // back-reference forwards
      "_JNvCzzzzzzzzzzzzz_3foo3bar",      // base-62 overflow
      "_JNvC99999999999999999999993foo",  // length overflow
      "_JNvC3foo3barCx",                  // bad instantiating package
      "_JNvC3foo3bar+0x10",               // not a "." suffix
  };
  for (const char* sym : bad) {
    EXPECT_FALSE(recognized(sym)) << sym;
    EXPECT_EQ(show(sym, false), sym);
  }
}

TEST(DemangleStructured, BadBackReferenceTargetsShowErrorMarkers) {
  // Recognition does not follow back-references; display does, and shows
  // where the target fails. After an error every element asked for is "?".
  EXPECT_EQ(show("_JINvC3foo3barBa_E", false), "foo::bar::<{invalid syntax}>");
  EXPECT_EQ(show("_JINvC3foo3barABa_j1_E", false), "foo::bar::<[{invalid syntax}; ?]>");
  EXPECT_EQ(show("_JINvC1f1gYB3_NvC4orva5CloneE", false), "f::g::<<{invalid syntax} as ?>>");
}

// The 'N' path nests once per level: `levels` paths in all.
std::string nested_paths(int levels) {
  std::string s = "_J";
  for (int i = 1; i < levels; ++i) s += "Nv";
  s += "C1a";
  for (int i = 1; i < levels; ++i) s += "1b";
  return s;
}

TEST(DemangleLimit, NestingOf500IsRejected) {
  EXPECT_FALSE(recognized(nested_paths(500)));
  EXPECT_FALSE(recognized(nested_paths(5000)));
  ASSERT_TRUE(recognized(nested_paths(499)));
  std::string expect = "a";
  for (int i = 1; i < 499; ++i) expect += "::b";
  EXPECT_EQ(show(nested_paths(499), false), expect);
  // Types nest as deep: a reference to a reference … inside one argument.
  auto refs = [](int n) { return "_JINvC1f1g" + std::string(n, 'R') + "mE"; };
  EXPECT_TRUE(recognized(refs(498)));
  EXPECT_FALSE(recognized(refs(499)));
  // Deep input of every recursive form is refused without exhausting the
  // stack.
  for (const std::string& deep :
       {"_JINvC1f1g" + std::string(100000, 'S') + "mE",
        "_JINvC1f1g" + std::string(100000, 'T') + "E",
        "_JINvC1f1gK" + std::string(100000, 'A') + "E", "_J" + std::string(100000, 'I') + "C1a"}) {
    EXPECT_FALSE(recognized(deep));
  }
}

TEST(DemangleLimit, PrintingThroughBackReferencesStopsAtTheNestingLimit) {
  // The type refers back to the whole path, which contains the type: only
  // the nesting limit ends the printing.
  std::string out = show("_JNvYB_NvC4orva5Clone5clone", false);
  size_t at = out.find("{recursion limit reached}");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("{recursion limit reached}", at + 1), std::string::npos);
  size_t opens = 0;
  for (char c : out) opens += c == '<';
  EXPECT_LT(opens, dm::DEMANGLE_NESTING_LIMIT);
  EXPECT_GT(opens, 100u);
}

TEST(DemangleLimit, ChainsOfBackReferencesBetweenTraitBoundsCountAsNesting) {
  // Bound k refers to bound k - 1: following bound k goes k levels deep.
  std::string inner = "INvC1f1gD";
  size_t prev = inner.size();
  inner += "NvC1a1b";
  for (int i = 0; i < 100000; ++i) {
    size_t here = inner.size();
    inner += "B" + b62(prev);
    prev = here;
  }
  inner += "EL_E";
  std::string sym = "_J" + inner;
  ASSERT_TRUE(recognized(sym));
  std::string out = show(sym, false);
  EXPECT_EQ(out.substr(0, 22), "f::g::<dyn a::b + a::b");
  size_t at = out.find("{recursion limit reached}");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.find("{recursion limit reached}", at + 1), std::string::npos);
}

TEST(DemangleLimit, BackReferenceBlowUpEndsInTheMarker) {
  // Each tuple holds two back-references to the previous one: the rendering
  // doubles per level while the name grows linearly.
  std::string inner = "INvC1f1g";
  size_t prev = inner.size();
  inner += "TmmE";
  for (int level = 0; level < 24; ++level) {
    size_t here = inner.size();
    inner += "TB" + b62(prev) + "B" + b62(prev) + "E";
    prev = here;
  }
  inner += "E";
  std::string sym = "_J" + inner + ".cold";
  ASSERT_TRUE(recognized(sym));
  std::string out = show(sym, false);
  const std::string marker = "{size limit reached}.cold";
  ASSERT_GE(out.size(), marker.size());
  EXPECT_EQ(out.substr(out.size() - marker.size()), marker);
  EXPECT_LE(out.size() - marker.size(), dm::DEMANGLED_OUTPUT_LIMIT);
  EXPECT_GT(out.size() - marker.size(), dm::DEMANGLED_OUTPUT_LIMIT - 16);
  EXPECT_EQ(out.substr(0, 45), "f::g::<(u32, u32), ((u32, u32), (u32, u32)), ");
}

// ---------------------------------------------------------------------------
// Suffixes

TEST(DemangleSuffix, LlvmHashIsCutOtherSuffixesAreKept) {
  std::string base = legacy({"a", "b", "h0123456789abcdef"});
  // ThinLTO's hash suffix disappears before recognition.
  for (const char* llvm : {".llvm.1234ABCD", ".llvm.", ".llvm.09AF@@1"}) {
    std::string sym = base + llvm;
    dm::Demangle d = dm::demangle(S(sym));
    EXPECT_EQ(std::string(d.source_text.ptr, d.source_text.len), base) << llvm;
    EXPECT_EQ(d.suffix.len, 0u);
    EXPECT_EQ(show(base + llvm, false), "a::b::h0123456789abcdef") << llvm;
    EXPECT_EQ(show(base + llvm, true), "a::b") << llvm;
  }
  // A word after ".llvm." that is not the hash stays, as a suffix.
  EXPECT_EQ(show(base + ".llvm.xyz", false), "a::b::h0123456789abcdef.llvm.xyz");
  EXPECT_EQ(show(base + ".llvm.1234abcd", true), "a::b.llvm.1234abcd");
  // Only everything after the first ".llvm." counts.
  EXPECT_EQ(show(base + ".llvm.12.llvm.34", true), "a::b.llvm.12.llvm.34");
  // An unrecognised name loses the hash suffix too.
  EXPECT_EQ(show("foo.llvm.ABC", false), "foo");

  EXPECT_EQ(show(base + ".cold", false), "a::b::h0123456789abcdef.cold");
  EXPECT_EQ(show(base + ".cold", true), "a::b.cold");
  EXPECT_EQ(show(base + ".isra.0.part.1", true), "a::b.isra.0.part.1");
  EXPECT_EQ(show(base + ".", true), "a::b.");
  const std::string cold_sym = base + ".cold";
  dm::Demangle cold = dm::demangle(S(cold_sym));
  EXPECT_EQ(std::string(cold.suffix.ptr, cold.suffix.len), ".cold");

  EXPECT_EQ(show(base + "+0x10", false), base + "+0x10");
  EXPECT_FALSE(recognized(base + "+0x10"));
  EXPECT_FALSE(recognized(base + ".col d"));
}

// ---------------------------------------------------------------------------
// Debug forms, the output budget

TEST(DemangleDebug, ShowsTheRecognitionResult) {
  dm::Demangle d = dm::demangle("_ZN1a1bE.cold");
  EXPECT_EQ(render_with<fmt::Debug<dm::Demangle>>(d, false),
            "Demangle { style: Legacy { inner: \"1a1bE.cold\", elements: 2 }, source_text: "
            "\"_ZN1a1bE.cold\", "
            "suffix: \".cold\" }");
  dm::Demangle n = dm::demangle("main");
  EXPECT_EQ(render_with<fmt::Debug<dm::Demangle>>(n, false),
            "Demangle { style: None, source_text: \"main\", suffix: \"\" }");
  EXPECT_EQ(render_with<fmt::Debug<dm::SizeLimitExhausted>>(dm::SizeLimitExhausted{}, false),
            "SizeLimitExhausted");
  auto e = dm::try_demangle("main");
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(render_with<fmt::Debug<dm::TryDemangleError>>(e.error(), false),
            "TryDemangleError { _priv: () }");
}

TEST(DemangleStyle, StructuredStyleAndSuffixes) {
  const std::string sym = "_JNvCs_1a1bC1c.cold.llvm.0F";
  dm::Demangle d = dm::demangle(S(sym));
  ASSERT_EQ(d.style.kind, dm::DemangleStyle::Kind::Structured);
  EXPECT_EQ(render_with<fmt::Debug<dm::Demangle>>(d, false),
            "Demangle { style: Structured { inner: \"NvCs_1a1bC1c.cold\" }, source_text: "
            "\"_JNvCs_1a1bC1c.cold\", "
            "suffix: \".cold\" }");
  EXPECT_EQ(render_with<fmt::Display<dm::structured::Demangle>>(d.style.as_structured(), false),
            "a[1]::b");
  EXPECT_EQ(render_with<fmt::Display<dm::structured::Demangle>>(d.style.as_structured(), true),
            "a::b");
  EXPECT_EQ(show(sym, false), "a[1]::b.cold");
}

TEST(DemangleStyle, DisplaysTheSchemeRenderingAlone) {
  dm::Demangle d = dm::demangle("_ZN1a1bE.cold");
  EXPECT_EQ(render_with<fmt::Display<dm::DemangleStyle>>(d.style, false), "a::b");
  EXPECT_EQ(render_with<fmt::Display<dm::legacy::Demangle>>(d.style.as_legacy(), false), "a::b");
  EXPECT_EQ(render_with<fmt::Display<dm::DemangleStyle>>(dm::DemangleStyle::none(), false), "");
}

TEST(DemangleLimit, AdapterCountsDownAndStaysExhausted) {
  Sink s;
  Formatter f(fmt::Write::of(s));
  dm::SizeLimitedFmtAdapter a(f, 5);
  EXPECT_TRUE(a.write_str("abc").is_ok());
  ASSERT_TRUE(a.budget().is_ok());
  EXPECT_EQ(a.budget().value(), 2u);
  EXPECT_TRUE(a.write_str("de").is_ok());
  EXPECT_TRUE(a.write_str("").is_ok());
  EXPECT_TRUE(a.write_str("f").is_err());
  EXPECT_TRUE(a.budget().is_err());
  // Sticky: even an empty write fails now.
  EXPECT_TRUE(a.write_str("").is_err());
  EXPECT_EQ(s.out, "abcde");
}

TEST(DemangleLimit, LegacyOutputBeyondTheBudgetEndsInTheMarker) {
  std::vector<std::string> elements(101, std::string(10000, 'x'));
  elements.push_back("h0123");
  std::string sym = legacy(elements) + ".cold";
  dm::Demangle d = dm::demangle(S(sym));
  ASSERT_FALSE(d.style.is_none());
  std::string full = render_with<fmt::Display<dm::DemangleStyle>>(d.style, false);
  ASSERT_GT(full.size(), dm::DEMANGLED_OUTPUT_LIMIT);
  std::string out = show(sym, false);
  const std::string marker = "{size limit reached}.cold";
  ASSERT_GT(out.size(), marker.size());
  ASSERT_EQ(out.substr(out.size() - marker.size()), marker);
  std::string written = out.substr(0, out.size() - marker.size());
  EXPECT_LE(written.size(), dm::DEMANGLED_OUTPUT_LIMIT);
  EXPECT_GT(written.size(), dm::DEMANGLED_OUTPUT_LIMIT - 10002);
  EXPECT_EQ(full.compare(0, written.size(), written), 0);
  // Just under the budget nothing is cut.
  std::vector<std::string> fits(99, std::string(10000, 'y'));
  std::string fit_sym = legacy(fits);
  EXPECT_EQ(show(fit_sym, false).size(), 99u * 10000 + 98 * 2);
}

TEST(DemangleLimit, SinkFailureIsTheCallersNotTheBudgets) {
  dm::Demangle d = dm::demangle("_ZN3abc3defE.cold");
  for (size_t accept : {0u, 3u, 5u, 8u}) {
    Sink s;
    s.fail_after = accept;
    Formatter f(fmt::Write::of(s));
    EXPECT_TRUE(fmt::Display<dm::Demangle>::fmt(d, f).is_err()) << accept;
    EXPECT_EQ(s.out.find("{size limit reached}"), std::string::npos);
  }
}

// Optional numbers in the structured scheme (the disambiguator after "s", the
// binder count after "G") are read as the base-62 value plus one, which is
// what encoders emit: "s_" is 1 and "G_" binds one lifetime.
TEST(DemangleStructured, OptionalNumbersAreValuePlusOne) {
  EXPECT_EQ(show("_JNvCs_1a1b", false), "a[1]::b");
  EXPECT_EQ(show("_JINvC1a1fFG_RL0_uEuE", false), "a::f::<for<'a> fn(&'a ())>");
}

}  // namespace
