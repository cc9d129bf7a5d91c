// Queries on borrowed paths: names, stems, extensions, parents,
// absoluteness, and the component-wise prefix and suffix tests.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/path.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// Each row runs one path through five queries. A "-" means the query returned none, while "" means
// a value that is present but empty: "a." has the extension "" because a dot is there with nothing
// after it, but "x" has none at all.
TEST(PathQueries, FileNameStemExtensionPrefixParent) {
  struct Case {
    std::string path, name, stem, ext, prefix, parent;
  } cases[] = {
      {"foo/bar.txt", "bar.txt", "bar", "txt", "bar", "foo"},
      {"foo/..", "-", "-", "-", "-", "foo"},
      {"/", "-", "-", "-", "-", "-"},
      {"", "-", "-", "-", "-", "-"},
      {"foo/.", "foo", "foo", "-", "foo", ""},
      {"a/b/.", "b", "b", "-", "b", "a"},
      {".bashrc", ".bashrc", ".bashrc", "-", ".bashrc", ""},
      {"a.tar.gz", "a.tar.gz", "a.tar", "gz", "a", ""},
      {"a.", "a.", "a", "", "a", ""},
      {"..", "-", "-", "-", "-", ""},
      {".", "-", "-", "-", "-", ""},
      {"x", "x", "x", "-", "x", ""},
      {".a.b", ".a.b", ".a", "b", ".a", ""},
      {"..a", "..a", ".", "a", ".", ""},
      {"a..b", "a..b", "a.", "b", "a", ""},
      {"/a", "a", "a", "-", "a", "/"},
      {"a/b/", "b", "b", "-", "b", "a"},
      {"a/b//", "b", "b", "-", "b", "a"},
      {"a/./b", "b", "b", "-", "b", "a"},
      {"./a", "a", "a", "-", "a", "."},
      {"../a", "a", "a", "-", "a", ".."},
      {"//a", "a", "a", "-", "a", "/"},
      {"/a/b.c/", "b.c", "b", "c", "b", "/a"},
  };
  for (const auto& c : cases) {
    Path p = P(c.path);
    EXPECT_EQ(S(p.file_name()), c.name) << c.path;
    EXPECT_EQ(S(p.file_stem()), c.stem) << c.path;
    EXPECT_EQ(S(p.extension()), c.ext) << c.path;
    // The prefix ends at the first dot and the stem at the last, so "a.tar.gz" gives "a" and
    // "a.tar". A dot in first position does not split: ".a.b" keeps ".a" as both.
    EXPECT_EQ(S(p.file_prefix()), c.prefix) << c.path;
    // Trailing slashes and inner or trailing "." components are dropped before the last component
    // is cut off, so "a/b//" and "a/./b" both give "a". A leading "." does count: the parent of
    // "./a" is ".".
    EXPECT_EQ(S(p.parent()), c.parent) << c.path;
  }
}

TEST(PathQueries, Absoluteness) {
  EXPECT_TRUE(P("/a").is_absolute());
  EXPECT_TRUE(P("//").has_root());
  EXPECT_FALSE(P("a/b").is_absolute());
  EXPECT_FALSE(P("").is_absolute());
  EXPECT_TRUE(P("").is_relative());
  EXPECT_FALSE(P("./").is_absolute());
}

// Whole components are compared, not characters, so "/e" is no prefix of "/etc/passwd", while
// "/etc/" with its extra slash is one. An empty base is both a prefix and a suffix of any row's
// path.
TEST(PathQueries, StartsEndsStrip) {
  struct Case {
    std::string path, base;
    bool starts;
    std::string stripped;  // "-" when it fails
    bool ends;
  } cases[] = {
      {"/etc/passwd", "/etc", true, "passwd", false},
      {"/etc/passwd", "/etc/", true, "passwd", false},
      {"/etc/passwd", "/e", false, "-", false},
      {"/etc/passwd", "/etc/passwd", true, "", true},
      {"/etc/passwd", "", true, "/etc/passwd", true},
      {"/etc/passwd", "passwd", false, "-", true},
      {"/etc/passwd", "etc/passwd", false, "-", true},
      {"/etc//passwd/", "/etc/./passwd", true, "", true},
      {"a/b/c", "a/b", true, "c", false},
      {"a/b/c", "b/c", false, "-", true},
      {"a//b//c//", "a", true, "b//c", false},
      {"./a/b", ".", true, "a/b", false},
      {"a/b", "./a", false, "-", false},
      {"a", "a/b", false, "-", false},
      {"", "", true, "", true},
      {"", "a", false, "-", false},
  };
  for (const auto& c : cases) {
    Path p = P(c.path), b = P(c.base);
    EXPECT_EQ(p.starts_with(b), c.starts) << c.path << " / " << c.base;
    EXPECT_EQ(p.ends_with(b), c.ends) << c.path << " / " << c.base;
    auto r = p.strip_prefix(b);
    // The remainder keeps its inner text but loses the separators at both ends: "a//b//c//"
    // without "a" is "b//c". Stripping a path from itself succeeds with "".
    EXPECT_EQ(r.is_ok() ? S(r.value()) : std::string("-"), c.stripped) << c.path << " / " << c.base;
  }
}
