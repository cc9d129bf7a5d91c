// The component iterator from both ends, as_path at every cut, and the
// total order of paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/path.hpp>

#include "support/render.hpp"

using orva::path::Component;
using orva::path::Components;
using orva::path::Path;

namespace {

Path P(const std::string& s) { return Path(orva::Str(s)); }
std::string S(orva::ffi::OsStr s) {
  return std::string(reinterpret_cast<const char*>(s.as_encoded_bytes().ptr), s.len());
}
std::string S(Path p) { return S(p.as_os_str()); }

// "/" for the root, "." for the current directory, ".." for the parent, and
// names in brackets so that a name "." could never pass for CurDir.
std::string tag(const Component& c) {
  switch (c.kind()) {
    case Component::Kind::RootDir:
      return "/";
    case Component::Kind::CurDir:
      return ".";
    case Component::Kind::ParentDir:
      return "..";
    case Component::Kind::Normal:
      return "[" + S(c.as_os_str()) + "]";
    case Component::Kind::Prefix:
      return "prefix";
  }
  return "?";
}

std::vector<std::string> forward(const std::string& s) {
  std::vector<std::string> out;
  Components c = P(s).components();
  while (auto x = c.next()) out.push_back(tag(*x));
  return out;
}
std::vector<std::string> backward(const std::string& s) {
  std::vector<std::string> out;
  Components c = P(s).components();
  while (auto x = c.next_back()) out.insert(out.begin(), tag(*x));
  return out;
}

using V = std::vector<std::string>;

struct Case {
  std::string path;
  V comps;
} const CASES[] = {
    {"", {}},
    {"/", {"/"}},
    {"//", {"/"}},
    {"///", {"/"}},
    {"/a//b/./c/", {"/", "[a]", "[b]", "[c]"}},
    {"./a", {".", "[a]"}},
    {".", {"."}},
    {"./", {"."}},
    {"./.", {"."}},
    {"a/.", {"[a]"}},
    {"a/./", {"[a]"}},
    {"../a", {"..", "[a]"}},
    {"..", {".."}},
    {"a/../b", {"[a]", "..", "[b]"}},
    {"/./a", {"/", "[a]"}},
    {"/..", {"/", ".."}},
    {".a", {"[.a]"}},
    {"...", {"[...]"}},
    {"a", {"[a]"}},
    {"a//b", {"[a]", "[b]"}},
    {"a/b/", {"[a]", "[b]"}},
    {".//a", {".", "[a]"}},
    {"./../a", {".", "..", "[a]"}},
    {"a/\xFF\xFE/b", {"[a]", "[\xFF\xFE]", "[b]"}},
};

}  // namespace

TEST(Components, ForwardAndBackwardAgree) {
  for (const auto& c : CASES) {
    EXPECT_EQ(forward(c.path), c.comps) << c.path;
    EXPECT_EQ(backward(c.path), c.comps) << c.path;
  }
}

// Taking k items from the front and the rest from the back, for every k,
// yields the same sequence: the two cursors share one range without
// overlapping.
TEST(Components, MixedEndsNeverOverlap) {
  for (const auto& c : CASES) {
    for (size_t k = 0; k <= c.comps.size() + 1; ++k) {
      Components it = P(c.path).components();
      V front, back;
      for (size_t i = 0; i < k; ++i)
        if (auto x = it.next()) front.push_back(tag(*x));
      while (auto x = it.next_back()) back.insert(back.begin(), tag(*x));
      EXPECT_FALSE(it.next().is_some()) << c.path;
      front.insert(front.end(), back.begin(), back.end());
      EXPECT_EQ(front, c.comps) << c.path << " k=" << k;
    }
  }
}

// Long pieces and separators at every offset within a word, from both ends,
// against a plain split that drops empty pieces.
TEST(Components, SeparatorsAtEveryOffset) {
  for (size_t a = 1; a <= 19; ++a)
    for (size_t b = 0; b <= 19; ++b)
      for (size_t seps = 1; seps <= 3; ++seps) {
        // A piece may begin with "." (".yyy"), the byte next to "/" in value.
        std::string mid = b == 0 ? "" : (b % 2 ? "." : "") + std::string(b, 'y');
        std::string path = "/" + std::string(a, 'x') + std::string(seps, '/') + mid + "/" +
                           std::string(a + b, 'z');
        V expected = {"/", "[" + std::string(a, 'x') + "]"};
        if (b > 0) expected.push_back("[" + mid + "]");
        expected.push_back("[" + std::string(a + b, 'z') + "]");
        EXPECT_EQ(forward(path), expected) << path;
        EXPECT_EQ(backward(path), expected) << path;
        std::string rel = path.substr(1) + std::string(seps, '/');
        V rel_expected(expected.begin() + 1, expected.end());
        EXPECT_EQ(backward(rel), rel_expected) << rel;
      }
}

TEST(Components, AsPathTrimsAtTheCutEnds) {
  struct AsPathCase {
    std::string path;
    int from_front, from_back;
    std::string rest;
  } cases[] = {
      {"a/b//", 0, 0, "a/b"},  // the back starts in the body: trimmed there
      {"./a", 0, 0, "./a"},    // the front has not started: the "." stays
      {"a/b//", 0, 1, "a"},
      {"a/./b", 0, 1, "a"},
      {"/a", 0, 1, "/"},
      {"/a/b", 1, 0, "a/b"},
      {"//a//b//", 1, 0, "a//b"},
      {"//a//b//", 1, 1, "a"},
      {"./a/b", 1, 0, "a/b"},
      {"./a/b", 0, 2, "."},
      {"a/b/c", 1, 1, "b"},
      {"a/././b/./", 0, 1, "a"},
      {"/", 1, 0, ""},
      {"a", 1, 0, ""},
  };
  for (const auto& c : cases) {
    Components it = P(c.path).components();
    for (int i = 0; i < c.from_front; ++i) (void)it.next();
    for (int i = 0; i < c.from_back; ++i) (void)it.next_back();
    EXPECT_EQ(S(it.as_path()), c.rest) << c.path << " " << c.from_front << "/" << c.from_back;
  }
}

TEST(Components, DebugForms) {
  EXPECT_EQ(orva_test::show<"{:?}">(P("/a/../b").components()),
            "Components([RootDir, Normal(\"a\"), ParentDir, Normal(\"b\")])");
  EXPECT_EQ(orva_test::show<"{:?}">(P("./x").components()), "Components([CurDir, Normal(\"x\")])");
  EXPECT_EQ(orva_test::show<"{:?}">(P("/a/b").iter()), "Iter([\"/\", \"a\", \"b\"])");
  EXPECT_EQ(orva_test::show<"{:?}">(P("").components()), "Components([])");
  std::string abc = "a/b/c";
  Components part = P(abc).components();
  (void)part.next();
  EXPECT_EQ(orva_test::show<"{:?}">(part), "Components([Normal(\"b\"), Normal(\"c\")])");
  EXPECT_EQ(orva_test::show<"{:#?}">(P("/q").components()),
            "Components(\n    [\n        RootDir,\n        Normal(\n            \"q\",\n        "
            "),\n    ],\n)");
  EXPECT_EQ(orva_test::show<"{:?}">(*P("a\xFF").components().next()), "Normal(\"a\\xFF\")");
}

TEST(Components, PrefixDebugNames) {
  using orva::path::PrefixKind;
  orva::ffi::OsStr server = orva::ffi::OsStr::from_str("srv"),
                   share = orva::ffi::OsStr::from_str("sh");
  struct {
    orva::path::Prefix p;
    const char* debug;
  } cases[] = {
      {{PrefixKind::Verbatim, 0, server, {}}, "Verbatim(\"srv\")"},
      {{PrefixKind::VerbatimUNC, 0, server, share}, "VerbatimUNC(\"srv\", \"sh\")"},
      {{PrefixKind::VerbatimDisk, 'C', {}, {}}, "VerbatimDisk(67)"},
      {{PrefixKind::DeviceNS, 0, server, {}}, "DeviceNS(\"srv\")"},
      {{PrefixKind::UNC, 0, server, share}, "UNC(\"srv\", \"sh\")"},
      {{PrefixKind::Disk, 'C', {}, {}}, "Disk(67)"},
  };
  for (auto& c : cases) EXPECT_EQ(orva_test::show<"{:?}">(c.p), c.debug);
  auto comp = Component::prefix({orva::ffi::OsStr::from_str("C:"), cases[5].p});
  EXPECT_EQ(orva_test::show<"{:?}">(comp),
            "Prefix(PrefixComponent { raw: \"C:\", parsed: Disk(67) })");
}

namespace {
int sign(int x) { return (x > 0) - (x < 0); }
int cmp(const std::string& a, const std::string& b) {
  return sign(orva::path::compare_components(P(a).components(), P(b).components()));
}
}  // namespace

TEST(PathOrder, ComponentWise) {
  struct OrderCase {
    std::string a, b;
    int expected;
  } cases[] = {
      {"a/b", "a//b", 0},    {"a/b", "a/./b", 0},
      {"a/b/", "a/b", 0},    {"/a", "a", -1},  // the root sorts before a name
      {"a", "a/b", -1},      {"a/b", "a/c", -1},
      {"a/b", "a.b", -1},    // components, not bytes: "a" < "a.b"
      {"a/bc", "a/b/c", 1},  // "bc" > "b"
      {"./a", "a", -1},      // CurDir before a name
      {"../a", "./a", 1},    // ParentDir after CurDir
      {"a/..", "a/b", -1},   // ParentDir before a name
      {"/", "", 1},          {"", "", 0},
      {"a/./.", "a", 0},     {"ab/c", "ab", 1},
      {"x/ab", "x/a", 1},    // cut at the separator before the difference
      {"x/.a", "x/.", 1},    // ".a" is a name; a trailing "." is nothing
      {"x/..a", "x/..", 1},  // "..a" is a name, ".." the parent
      {"a\xFF", "a\xFE", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(cmp(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    EXPECT_EQ(P(c.a) == P(c.b), c.expected == 0) << c.a << " vs " << c.b;
    EXPECT_EQ(P(c.a) < P(c.b), c.expected < 0) << c.a << " vs " << c.b;
  }
}

// Equal paths must hash alike; the hash is fed components, so separators
// and "." pieces drop out while the component boundaries stay.
TEST(PathOrder, HashFollowsEquality) {
  struct Fnv {
    unsigned long long h = 1469598103934665603ull;
    void write(orva::Bytes b) {
      for (size_t i = 0; i < b.len; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void write_u8(orva::u8 b) { h = (h ^ b) * 1099511628211ull; }
  };
  auto hash = [](const char* s) {
    Fnv f;
    Path(orva::Str::from_cstr(s)).hash(f);
    return f.h;
  };
  EXPECT_EQ(hash("a/b"), hash("a//b/./"));
  EXPECT_EQ(hash("/x/y"), hash("//x/./y"));
  EXPECT_NE(hash("a/b"), hash("ab"));
  EXPECT_NE(hash("/a"), hash("a"));
  EXPECT_NE(hash("./a"), hash("a"));
}
