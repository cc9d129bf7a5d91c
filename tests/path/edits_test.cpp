// Edits of owned paths, the owned results of queries, lexical
// normalisation and the conversions of owned paths.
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

// Checks edits of owned paths, lexical normalisation and the conversions out of a PathBuf, each
// against expected text. Edits change their buffer in place, so pop and set_file_name, for
// instance, each start from a fresh PathBuf. Rows also run the forms that return a new path, such
// as join or with_file_name, and expect the same text from them. Edits that panic run in a child
// process, where the parent can read the exit code and the message.
TEST(PathEdits, Push) {
  struct Case {
    std::string start, pushed, result;
  } cases[] = {
      {"a/b", "/x", "/x"},  {"a/", "c", "a/c"},    {"", "c", "c"},       {"a", "", "a/"},
      {"a/", "", "a/"},     {"", "", ""},          {"/", "etc", "/etc"}, {"a", "b/c", "a/b/c"},
      {"a//", "b", "a//b"}, {"a", "./b", "a/./b"},
  };
  for (const auto& c : cases) {
    PathBuf b = B(c.start);
    // An absolute argument replaces everything: "a/b" + "/x" gives "/x". An empty one only adds a
    // missing separator, so "a" becomes "a/", while "a/" and "" stay as they are.
    b.push(P(c.pushed));
    EXPECT_EQ(S(b), c.result) << c.start << " + " << c.pushed;
    EXPECT_EQ(S(P(c.start).join(P(c.pushed))), c.result);
  }
  PathBuf b = B("x");
  // A root component replaces "x" just as an absolute path would. The ones after it are appended
  // as written, so ".." and "." stay in the text.
  b.push(orva::path::Component::root_dir());
  EXPECT_EQ(S(b), "/");
  b.push(orva::path::Component::parent_dir());
  b.push(orva::path::Component::cur_dir());
  b.push(orva::path::Component::normal(O("n")));
  EXPECT_EQ(S(b), "/.././n");
}

TEST(PathEdits, PopAndSetFileName) {
  struct Case {
    std::string start;
    bool popped;
    std::string after_pop, set_to, after_set;
  } cases[] = {
      {"/a/b", true, "/a", "c", "/a/c"},
      {"a", true, "", "c", "c"},
      {"/", false, "/", "c", "/c"},
      {"", false, "", "c", "c"},
      {"a/b/", true, "a", "c", "a/c"},
      {"a/..", true, "a", "c", "a/../c"},  // ".." is not a file name: nothing popped
      {"a/b", true, "a", "/abs", "/abs"},
      {"a/b.txt", true, "a", "", "a/"},
  };
  for (const auto& c : cases) {
    PathBuf b = B(c.start);
    // False means there was no parent to cut back to, as for "/" and "". The parent of "a" is the
    // empty path, so that pop succeeds and leaves "".
    EXPECT_EQ(b.pop(), c.popped) << c.start;
    EXPECT_EQ(S(b), c.after_pop) << c.start;
    PathBuf s = B(c.start);
    // The new name follows the rules of push: "/abs" takes the place of all of "a/b", and ""
    // leaves "a/" behind.
    s.set_file_name(O(c.set_to));
    EXPECT_EQ(S(s), c.after_set) << c.start;
    EXPECT_EQ(S(P(c.start).with_file_name(O(c.set_to))), c.after_set) << c.start;
  }
}

TEST(PathEdits, SetAndAddExtension) {
  struct Case {
    std::string start, ext;
    bool set_ok;
    std::string after_set;
    bool add_ok;
    std::string after_add;
  } cases[] = {
      {"a/b.txt/", "md", true, "a/b.md", true, "a/b.txt.md"},
      {"a/b.txt/", "", true, "a/b", true, "a/b.txt/"},
      {"/", "md", false, "/", false, "/"},
      {"a.tar", "gz", true, "a.gz", true, "a.tar.gz"},
      {".bashrc", "bak", true, ".bashrc.bak", true, ".bashrc.bak"},
      {"a.", "x", true, "a.x", true, "a..x"},
      {"", "x", false, "", false, ""},
      {"a/..", "x", false, "a/..", false, "a/.."},
      {"f", "tar.gz", true, "f.tar.gz", true, "f.tar.gz"},
  };
  for (const auto& c : cases) {
    PathBuf s = B(c.start);
    EXPECT_EQ(s.set_extension(O(c.ext)), c.set_ok) << c.start;
    EXPECT_EQ(S(s), c.after_set) << c.start << " ." << c.ext;
    PathBuf a = B(c.start);
    // Adding keeps the old extension: "a.tar" with "gz" gives "a.tar.gz", where setting gives
    // "a.gz". An empty addition succeeds without touching the text, so "a/b.txt/" keeps its
    // trailing slash.
    EXPECT_EQ(a.add_extension(O(c.ext)), c.add_ok) << c.start;
    EXPECT_EQ(S(a), c.after_add) << c.start << " +." << c.ext;
    EXPECT_EQ(S(P(c.start).with_added_extension(O(c.ext))), c.after_add) << c.start;
  }
}

TEST(PathEdits, WithExtensionReservesExactly) {
  struct Case {
    std::string start, ext, result;
    size_t capacity;
  } cases[] = {
      {"a/b", "md", "a/b.md", 6},  // no extension: len + ext + 1
      {"a.tar", "gz", "a.gz", 4},  // len + new - old
      {"a.txt/", "md", "a.md", 5}, {"a.txt", "", "a", 2},
      {"/", "x", "/", 3},  // no stem: the copy is left alone
  };
  for (const auto& c : cases) {
    PathBuf r = P(c.start).with_extension(O(c.ext));
    EXPECT_EQ(S(r), c.result) << c.start;
    // The size is worked out from the whole path, trailing slash included: "a.txt/" to "md" is 6 +
    // 2 - 3 = 5, although the result fills only 4 bytes. Growth that rounds up would fail here.
    EXPECT_EQ(r.capacity(), c.capacity) << c.start;
  }
}

// An extension edit never turns a file name into "." or "..": such an edit
// leaves the path as it is and reports false, and with_extension always
// gives what set_extension gives on a copy.
TEST(PathEdits, ExtensionEditsOnDotLeadingNames) {
  struct Case {
    std::string start, ext;
    bool set_ok;
    std::string result;
  } cases[] = {
      {"..x", "md", true, "..md"},       {"..x", "", false, "..x"},  {"a/..x", "", false, "a/..x"},
      {"a/..x", "md", true, "a/..md"},   {"...", "", false, "..."},  {"a/...", "", false, "a/..."},
      {"...", "x", true, "...x"},        {"..x.y", "", true, "..x"}, {".x", "", true, ".x"},
      {".x", "y", true, ".x.y"},         {"..", "x", false, ".."},   {".", "x", false, "."},
      {"a/./", "x", true, "a.x"},        {"..../", "", true, "..."}, {"/..x/", "", false, "/..x/"},
      {"d/.../", "md", true, "d/...md"},
  };
  for (const auto& c : cases) {
    PathBuf s = B(c.start);
    // Dropping the extension of "..x" would leave ".", and that of "..." would leave "..", so both
    // are refused. "..x.y" may lose its "y" because "..x" is still a name.
    EXPECT_EQ(s.set_extension(O(c.ext)), c.set_ok) << c.start << " ." << c.ext;
    EXPECT_EQ(S(s), c.result) << c.start << " ." << c.ext;
    EXPECT_EQ(S(P(c.start).with_extension(O(c.ext))), c.result) << c.start << " ." << c.ext;
  }
}

TEST(PathEdits, ExtensionWithSeparatorPanics) {
  struct Case {
    bool add;
    const char* ext;
  } cases[] = {{false, "x/y"}, {true, "x/y"}, {false, "/"}};
  for (const auto& c : cases) {
    // The panic ends the process it happens in, so it has to happen in a child.
    auto r = orva_test::run_in_child([&] {
      PathBuf b = B("a.tar");
      if (c.add)
        (void)b.add_extension(O(c.ext));
      else
        (void)b.set_extension(O(c.ext));
    });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    EXPECT_NE(
        r.err.find(std::string("extension cannot contain path separators: \"") + c.ext + "\"\n"),
        std::string::npos)
        << r.err;
  }
}

// Arguments that point into the buffer being edited survive its growth.
TEST(PathEdits, ArgumentsInsideTheBuffer) {
  // The argument is the very text being extended. If growth released the old block before these
  // bytes were copied, push would read freed memory.
  PathBuf a = B("a/b");
  a.push(a.as_path());
  EXPECT_EQ(S(a), "a/b/a/b");
  PathBuf b = B("dir/name.txt");
  auto stem = b.as_path().file_stem();
  b.set_file_name(*stem);
  EXPECT_EQ(S(b), "dir/name");
  PathBuf c = B("x.tar");
  auto ext = c.as_path().extension();
  EXPECT_TRUE(c.add_extension(*ext));
  EXPECT_EQ(S(c), "x.tar.tar");
  // The text grows from 11 to 19 bytes while the argument still points at its first 9.
  PathBuf e = B("long_stem.e");
  auto st = e.as_path().file_stem();
  EXPECT_TRUE(e.set_extension(*st));
  EXPECT_EQ(S(e), "long_stem.long_stem");
}

TEST(PathEdits, TrailingSeparators) {
  struct Case {
    std::string start, popped, pushed;
  } cases[] = {
      {"a//", "a", "a//"},
      {"//", "//", "//"},
      {"/", "/", "/"},
      {"/a/", "/a", "/a/"},
      {"a", "a", "a/"},
      {"", "", ""},
      {"/a//b///", "/a//b", "/a//b///"},
  };
  for (const auto& c : cases) {
    PathBuf p = B(c.start);
    p.pop_trailing_sep();
    EXPECT_EQ(S(p), c.popped) << c.start;
    PathBuf q = B(c.start);
    q.push_trailing_sep();
    EXPECT_EQ(S(q), c.pushed) << c.start;
    PathBuf r = B(c.start);
    r.set_trailing_sep(false);
    EXPECT_EQ(S(r), c.popped);
    r.set_trailing_sep(true);
    // Only an empty path gains no separator here; "/" and "//" never lost theirs.
    EXPECT_EQ(r.has_trailing_sep(), !c.popped.empty());
  }
}

// Cuts fall at separators or right after names, which always pass the
// OS-string boundary check, even between bytes that are not UTF-8.
TEST(PathEdits, CutsBetweenInvalidBytesPassTheBoundaryCheck) {
  // C3 A9 would be one character if the bytes were adjacent. The cut leaves the lone lead byte C3,
  // which is not valid UTF-8 by itself.
  PathBuf b = B("\xC3/\xA9");
  EXPECT_TRUE(b.pop());
  EXPECT_EQ(S(b), "\xC3");
  PathBuf e = B("\xE2\x82.\xFF");
  EXPECT_TRUE(e.set_extension(O("x")));
  EXPECT_EQ(S(e), "\xE2\x82.x");
}

TEST(PathNormalize, Lexically) {
  struct Case {
    std::string path, result;  // "!" for NormalizeError
  } cases[] = {
      {"a/b/../c", "a/c"},  {"a/..", ""},           {"a/../..", "!"},   {"/..", "!"},
      {"./a/..", "."},      {"./..", "!"},          {"..", "!"},        {"", ""},
      {"/a/./b//", "/a/b"}, {"/a/b/../../c", "/c"}, {"a/./b/.", "a/b"},
  };
  for (const auto& c : cases) {
    // Each ".." removes the name before it, so "/a/b/../../c" drops b, then a, and leaves "/c".
    // With no name left to remove, as in "./.." or "/..", the result is an error.
    auto r = P(c.path).normalize_lexically();
    EXPECT_EQ(r.is_ok() ? S(r.value()) : std::string("!"), c.result) << c.path;
    if (r.is_err()) {
      EXPECT_EQ(orva_test::show<"{}">(r.error()),
                "parent reference `..` points outside of base directory");
    }
  }
}

TEST(PathBufConversions, BoxedRoundTrip) {
  PathBuf b = PathBuf::with_capacity(64);
  b.push(P("a/b"));
  auto boxed = std::move(b).into_boxed_path();
  EXPECT_EQ(boxed.len, 3u);
  PathBuf back = orva::path::into_path_buf(boxed);
  EXPECT_EQ(S(back), "a/b");
  EXPECT_EQ(back.capacity(), 3u);
  // The same pointer shows that back took over the boxed block instead of copying it, which is
  // also why its capacity is 3 and not 64.
  EXPECT_EQ(back.as_os_str().as_encoded_bytes().ptr, boxed.ptr);
}

TEST(PathBufConversions, IntoString) {
  auto ok = B("caf\xC3\xA9").into_string();
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value().as_str(), orva::Str("caf\xC3\xA9"));
  auto bad = B("a\xFF").into_string();
  ASSERT_TRUE(bad.is_err());
  // A failed conversion hands the path back in the error with its bytes unchanged.
  EXPECT_EQ(S(bad.error()), "a\xFF");
}
