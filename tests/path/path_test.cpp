// Queries and edits of paths, their display and debug forms, lexical
// normalisation and making paths absolute.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/path.hpp>

#include "support/child.hpp"
#include "support/render.hpp"

using orva::ffi::OsStr;
using orva::path::Path;
using orva::path::PathBuf;

namespace {

// Runs queries, edits, formatting, normalisation and absolute paths against tables of expected
// text. Small helpers turn a std::string into a path, an OS string or an owned PathBuf, and the S
// overloads turn results back into std::string for comparison. Tests that would panic or change
// the working directory run in a child process, and the file type test works on real files in a
// temporary directory.
Path P(const std::string& s) { return Path(orva::Str(s.data(), s.size())); }
OsStr O(const std::string& s) { return OsStr(orva::Bytes(s.data(), s.size())); }
// Copies by pointer and length, so embedded zero bytes and bytes that are not UTF-8 reach the
// comparison unchanged.
std::string S(OsStr s) { return std::string(reinterpret_cast<const char*>(s.as_encoded_bytes().ptr), s.len()); }
std::string S(Path p) { return S(p.as_os_str()); }
std::string S(const PathBuf& p) { return S(p.as_os_str()); }
// "-" for none.
std::string S(const orva::Option<OsStr>& o) { return o ? S(*o) : "-"; }
std::string S(const orva::Option<Path>& o) { return o ? S(*o) : "-"; }
// Edits work in place, so tests call this again whenever a case needs an untouched start.
PathBuf B(const std::string& s) { return PathBuf::from(P(s)); }

}  // namespace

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
    // The name is the last component once trailing separators and "." pieces are ignored: "a/b/."
    // gives "b". A path ending in ".." or made only of the root has none, and then stem, extension
    // and prefix are none as well.
    EXPECT_EQ(S(p.file_name()), c.name) << c.path;
    EXPECT_EQ(S(p.file_stem()), c.stem) << c.path;
    // The split is at the last dot, and a dot that opens the name does not count, so ".bashrc" has
    // no extension. "a." has an empty extension, which is not the same as the "-" of "x".
    EXPECT_EQ(S(p.extension()), c.ext) << c.path;
    // The prefix stops at the first dot after the opening character, the stem at the last:
    // "a.tar.gz" gives "a" here and "a.tar" above.
    EXPECT_EQ(S(p.file_prefix()), c.prefix) << c.path;
    // A single relative name has the empty path as its parent, whereas "/" and "" have no parent
    // at all.
    EXPECT_EQ(S(p.parent()), c.parent) << c.path;
  }
}

TEST(PathQueries, Absoluteness) {
  EXPECT_TRUE(P("/a").is_absolute());
  EXPECT_TRUE(P("//").has_root());
  EXPECT_FALSE(P("a/b").is_absolute());
  EXPECT_FALSE(P("").is_absolute());
  EXPECT_TRUE(P("").is_relative());
  // Only a leading separator makes a path absolute; a trailing one does not.
  EXPECT_FALSE(P("./").is_absolute());
}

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
    // Whole components are compared, not bytes, so "/etc/passwd" does not start with "/e", yet
    // "/etc//passwd/" starts with "/etc/./passwd". A leading "." is a component of its own, which
    // is why "a/b" does not start with "./a".
    EXPECT_EQ(p.starts_with(b), c.starts) << c.path << " / " << c.base;
    EXPECT_EQ(p.ends_with(b), c.ends) << c.path << " / " << c.base;
    // Succeeds on exactly the rows where starts_with holds. The rest is cut from the original text
    // and trimmed only at its ends: "a//b//c//" without "a" is "b//c", with the inner double
    // separator kept.
    auto r = p.strip_prefix(b);
    EXPECT_EQ(r.is_ok() ? S(r.value()) : std::string("-"), c.stripped) << c.path << " / " << c.base;
  }
}

TEST(PathEdits, Push) {
  struct Case {
    std::string start, pushed, result;
  } cases[] = {
      {"a/b", "/x", "/x"},
      {"a/", "c", "a/c"},
      {"", "c", "c"},
      {"a", "", "a/"},
      {"a/", "", "a/"},
      {"", "", ""},
      {"/", "etc", "/etc"},
      {"a", "b/c", "a/b/c"},
      {"a//", "b", "a//b"},
      {"a", "./b", "a/./b"},
  };
  for (const auto& c : cases) {
    PathBuf b = B(c.start);
    b.push(P(c.pushed));
    EXPECT_EQ(S(b), c.result) << c.start << " + " << c.pushed;
    // join must give what push gives, starting from a borrowed path instead of an owned one.
    EXPECT_EQ(S(P(c.start).join(P(c.pushed))), c.result);
  }
  PathBuf b = B("x");
  // The root component discards "x", so the three pushes after it build on "/" and not on "x/".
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
    EXPECT_EQ(b.pop(), c.popped) << c.start;
    // A failed pop must leave the text as it was: "/" stays "/". A successful one also drops the
    // trailing separator, so "a/b/" becomes "a".
    EXPECT_EQ(S(b), c.after_pop) << c.start;
    PathBuf s = B(c.start);
    // With a file name present the name is replaced, otherwise the new one is appended: "a/b/"
    // gives "a/c", but "a/.." gives "a/../c".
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
    // Fails without a change when there is no file name to extend, as for "/", "" and "a/..". On
    // success the trailing separator goes too: "a/b.txt/" with "md" becomes "a/b.md", and an empty
    // extension removes the dot as well, giving "a/b".
    EXPECT_EQ(s.set_extension(O(c.ext)), c.set_ok) << c.start;
    EXPECT_EQ(S(s), c.after_set) << c.start << " ." << c.ext;
    PathBuf a = B(c.start);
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
      {"a/b", "md", "a/b.md", 6},       // no extension: len + ext + 1
      {"a.tar", "gz", "a.gz", 4},       // len + new - old
      {"a.txt/", "md", "a.md", 5},
      {"a.txt", "", "a", 2},
      {"/", "x", "/", 3},               // no stem: the copy is left alone
  };
  for (const auto& c : cases) {
    PathBuf r = P(c.start).with_extension(O(c.ext));
    EXPECT_EQ(S(r), c.result) << c.start;
    // Without an old extension the sum is 3 + 2 + 1 = 6 for "a/b" and "md", the 1 being the dot.
    // With one, the dot is already counted: "a.tar" to "gz" is 5 + 2 - 3 = 4. "/" still reserves 1
    // + 1 + 1 = 3 although nothing is appended.
    EXPECT_EQ(r.capacity(), c.capacity) << c.start;
  }
}

TEST(PathEdits, ExtensionWithSeparatorPanics) {
  struct Case {
    bool add;
    const char* ext;
  } cases[] = {{false, "x/y"}, {true, "x/y"}, {false, "/"}};
  for (const auto& c : cases) {
    auto r = orva_test::run_in_child([&] {
      PathBuf b = B("a.tar");
      if (c.add) (void)b.add_extension(O(c.ext));
      else (void)b.set_extension(O(c.ext));
    });
    // 101 is the exit code expected of a panic, so a child that returned normally or died from a
    // signal fails here.
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    // The newline in the searched text ties the quoted extension to the end of the message line.
    EXPECT_NE(r.err.find(std::string("extension cannot contain path separators: \"") + c.ext + "\"\n"),
              std::string::npos)
        << r.err;
  }
}

// Arguments that point into the buffer being edited survive its growth.
TEST(PathEdits, ArgumentsInsideTheBuffer) {
  PathBuf a = B("a/b");
  a.push(a.as_path());
  EXPECT_EQ(S(a), "a/b/a/b");
  PathBuf b = B("dir/name.txt");
  // The stem "name" lies in the part of the buffer that set_file_name cuts off, so its bytes must
  // be kept before they are overwritten.
  auto stem = b.as_path().file_stem();
  b.set_file_name(*stem);
  EXPECT_EQ(S(b), "dir/name");
  PathBuf c = B("x.tar");
  auto ext = c.as_path().extension();
  EXPECT_TRUE(c.add_extension(*ext));
  EXPECT_EQ(S(c), "x.tar.tar");
  // The old extension is one byte and the new one nine, and the new one is read from the buffer
  // that is being rewritten.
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
    // Removes every trailing separator, as "/a//b///" to "/a//b" shows, but leaves inner ones and
    // a path made only of separators alone.
    p.pop_trailing_sep();
    EXPECT_EQ(S(p), c.popped) << c.start;
    PathBuf q = B(c.start);
    // Adds a separator only when the path is not empty and does not end in one already.
    q.push_trailing_sep();
    EXPECT_EQ(S(q), c.pushed) << c.start;
    PathBuf r = B(c.start);
    r.set_trailing_sep(false);
    EXPECT_EQ(S(r), c.popped);
    // Runs on the trimmed text, so it has to put back what the call before it removed.
    r.set_trailing_sep(true);
    EXPECT_EQ(r.has_trailing_sep(), !c.popped.empty());
  }
}

// Cuts fall at separators or right after names, which always pass the
// OS-string boundary check, even between bytes that are not UTF-8.
TEST(PathEdits, CutsBetweenInvalidBytesPassTheBoundaryCheck) {
  PathBuf b = B("\xC3/\xA9");
  EXPECT_TRUE(b.pop());
  EXPECT_EQ(S(b), "\xC3");
  // E2 82 begins a three-byte character that never ends, and FF cannot occur in UTF-8. The cut
  // falls right after the stem, where no valid character is split.
  PathBuf e = B("\xE2\x82.\xFF");
  EXPECT_TRUE(e.set_extension(O("x")));
  EXPECT_EQ(S(e), "\xE2\x82.x");
}

TEST(PathNormalize, Lexically) {
  struct Case {
    std::string path, result;  // "!" for NormalizeError
  } cases[] = {
      {"a/b/../c", "a/c"},
      {"a/..", ""},
      {"a/../..", "!"},
      {"/..", "!"},
      {"./a/..", "."},
      {"./..", "!"},
      {"..", "!"},
      {"", ""},
      {"/a/./b//", "/a/b"},
      {"/a/b/../../c", "/c"},
      {"a/./b/.", "a/b"},
  };
  for (const auto& c : cases) {
    // Works on the text alone. "./a/.." keeps its leading "." and gives ".", while "a/.." gives
    // the empty path; "a/../.." fails because the second ".." has nothing left to remove.
    auto r = P(c.path).normalize_lexically();
    EXPECT_EQ(r.is_ok() ? S(r.value()) : std::string("!"), c.result) << c.path;
    if (r.is_err())
      EXPECT_EQ(orva_test::show<"{}">(r.error()), "parent reference `..` points outside of base directory");
  }
}

TEST(PathAbsolute, AgainstTheCurrentDirectory) {
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  // Relative rows are expected to start with the directory the test happens to run in, so it is
  // read at run time.
  std::string cwd = buf;
  struct Case {
    std::string path, result;
  } cases[] = {
      {"//a/b", "//a/b"},
      {"///a", "/a"},
      {"/a/./b/../c/", "/a/b/../c/"},
      {"/", "/"},
      {"//", "//"},
      {"./a/", cwd + "/a/"},
      {"a//b", cwd + "/a/b"},
      {".", cwd},
      {"../x", cwd + "/../x"},
      {"", cwd},
  };
  for (const auto& c : cases) {
    // Exactly two leading separators are kept, while three or more become one. "." pieces and
    // repeated separators go, but ".." stays, since dropping it together with the name before it
    // could lead elsewhere when that name is a symlink. A trailing separator survives: "./a/" ends
    // in "/a/".
    auto r = orva::path::absolute(P(c.path));
    ASSERT_TRUE(r.is_ok()) << c.path;
    EXPECT_EQ(S(r.value()), c.result) << c.path;
  }
}

TEST(PathAbsolute, CurrentDirectoryErrorPassesThrough) {
  // The working directory belongs to the whole process, so changing it in the parent would disturb
  // the other tests. Each failure leaves with its own code, 3 to 6, which tells from the parent's
  // message which step went wrong.
  auto r = orva_test::run_in_child([] {
    char tmpl[] = "/tmp/orva_abs_XXXXXX";
    // The order matters: the child must stand in the directory before it is removed, so that
    // asking for the current directory fails with ENOENT.
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0 || rmdir(tmpl) != 0) std::_Exit(3);
    auto a = orva::path::absolute(P("rel"));
    if (!a.is_err()) std::_Exit(4);
    if (a.error().raw_os_error() != orva::Option<orva::i32>(ENOENT)) std::_Exit(5);
    auto b = orva::path::absolute(P("/abs"));  // never asks for the directory
    if (!b.is_ok()) std::_Exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(PathFormat, DisplayAndDebug) {
  EXPECT_EQ(orva_test::show<"{}">(P("a/\xFF")), "a/\xEF\xBF\xBD");
  // Debug output keeps the byte readable as \xFF and escapes the quote, where display above loses
  // it to U+FFFD.
  EXPECT_EQ(orva_test::show<"{:?}">(P("a/\xFF\"")), "\"a/\\xFF\\\"\"");
  EXPECT_EQ(orva_test::show<"[{:>6}]">(P("ab").display()), "[    ab]");
  EXPECT_EQ(orva_test::show<"{:?}">(P("t\n").display()), "\"t\\n\"");
  EXPECT_EQ(orva_test::show<"{:?}">(B("x y")), "\"x y\"");
  // Padding is applied after the bad byte is replaced: two characters in a width of four leave two
  // spaces.
  EXPECT_EQ(orva_test::show<"{:<4}|">(B("\xFFz")), "\xEF\xBF\xBDz  |");
  EXPECT_EQ(orva_test::show<"{}">(orva::path::StripPrefixError{}), "prefix not found");
  EXPECT_EQ(orva_test::show<"{:?}">(orva::path::StripPrefixError{}), "StripPrefixError(())");
}

TEST(PathBufConversions, BoxedRoundTrip) {
  PathBuf b = PathBuf::with_capacity(64);
  b.push(P("a/b"));
  auto boxed = std::move(b).into_boxed_path();
  // The box has the length of the text, so the spare room of the 64 reserved bytes is given up.
  EXPECT_EQ(boxed.len, 3u);
  PathBuf back = orva::path::into_path_buf(boxed);
  EXPECT_EQ(S(back), "a/b");
  EXPECT_EQ(back.capacity(), 3u);
  // back now uses the block that boxed points to, so there is one allocation between them and not
  // two.
  EXPECT_EQ(back.as_os_str().as_encoded_bytes().ptr, boxed.ptr);
}

TEST(PathBufConversions, IntoString) {
  auto ok = B("caf\xC3\xA9").into_string();
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value().as_str(), orva::Str("caf\xC3\xA9"));
  // FF makes the text invalid UTF-8, and the error returns the whole path so that the caller does
  // not lose it.
  auto bad = B("a\xFF").into_string();
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(S(bad.error()), "a\xFF");
}

TEST(PathFileType, AgainstTheKernel) {
  char tmpl[] = "/tmp/orva_ft_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl, f = d + "/file", l = d + "/link", dl = d + "/dirlink", dang = d + "/dangling";
  FILE* fp = fopen(f.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), dl.c_str()), 0);
  // The target is never created, so this link exists while whatever it names does not.
  ASSERT_EQ(symlink((d + "/none").c_str(), dang.c_str()), 0);
  struct Case {
    std::string p;
    bool file, dir, link;
  } cases[] = {
      {f, true, false, false},     {d, false, true, false},    {l, true, false, true},
      {dl, false, true, true},     {dang, false, false, true}, {d + "/none", false, false, false},
      {std::string("a\0b", 3), false, false, false},
  };
  for (const auto& c : cases) {
    // is_file and is_dir answer for the target of a link and is_symlink for the link itself. The
    // dangling link is therefore only a symlink, and the path with the embedded zero byte is none
    // of the three.
    EXPECT_EQ(P(c.p).is_file(), c.file) << c.p;
    EXPECT_EQ(P(c.p).is_dir(), c.dir) << c.p;
    EXPECT_EQ(P(c.p).is_symlink(), c.link) << c.p;
  }
  // unlink removes a link and not its target, so the file needs a call of its own before rmdir can
  // find the directory empty.
  unlink(l.c_str());
  unlink(dl.c_str());
  unlink(dang.c_str());
  unlink(f.c_str());
  rmdir(d.c_str());
}
