// Demangling of both schemes through the public header: hand-built names
// with their plain and alternate renderings, suffix handling, every
// validation failure, and the limits on hostile input.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/builders.hpp>

#include <gtest/gtest.h>

#include <string>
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
    if (s.len > fail_after) return fmt::kErr;
    fail_after -= s.len;
    out.append(s.ptr, s.len);
    return fmt::kOk;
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
      {{"std", "io", "stdio", "_print", "h5f3a0c1d2e4b6a78"}, "std::io::stdio::_print::h5f3a0c1d2e4b6a78",
       "std::io::stdio::_print"},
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
      {{"$LT$T$u20$as$u20$core..fmt..Debug$GT$", "fmt", "h0000000000000000"},
       "<T as core::fmt::Debug>::fmt::h0000000000000000", "<T as core::fmt::Debug>::fmt"},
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
      "_ZN1aX",                         // not a digit where a length is expected
      "_ZN1a",                          // runs out before "E"
      "_ZN5abcE",                       // element longer than the input
      "_ZN1abE",                        // "b" where a length is expected
      "_ZN99999999999999999999999aE",  // length overflows
      "_ZN2\xc3\xa9" "E",                  // not ASCII
      "_ZN1aEv",                        // a C++ name: the rest is not a "." suffix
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
  dm::Demangle cold = dm::demangle(S(base + ".cold"));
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
            "Demangle { style: Legacy { inner: \"1a1bE.cold\", elements: 2 }, source_text: \"_ZN1a1bE.cold\", "
            "suffix: \".cold\" }");
  dm::Demangle n = dm::demangle("main");
  EXPECT_EQ(render_with<fmt::Debug<dm::Demangle>>(n, false),
            "Demangle { style: None, source_text: \"main\", suffix: \"\" }");
  EXPECT_EQ(render_with<fmt::Debug<dm::SizeLimitExhausted>>(dm::SizeLimitExhausted{}, false),
            "SizeLimitExhausted");
  auto e = dm::try_demangle("main");
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(render_with<fmt::Debug<dm::TryDemangleError>>(e.error(), false), "TryDemangleError { _priv: () }");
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

}  // namespace
