// The listing's layout over chosen frames and symbols: numbering, the
// instruction-pointer column, "at" lines, trimming at the markers, the
// omitted-frames lines, the frame bound of short listings and path
// shortening.
#include "hosted/sys/backtrace/print.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <orva/path.hpp>

using orva::Bytes;
using orva::None;
using orva::Option;
using orva::u32;
using orva::usize;
using orva::backtrace::symbolize::Symbol;
using orva::sys::backtrace::FileName;
using orva::sys::backtrace::PrintFmt;

namespace {

// Invented frames and symbols go through print_listing, and the text that comes out is compared
// whole. The helper list() supplies two callbacks over the same vector: walk hands out frame
// addresses until it is told to stop, and resolve looks an address up again to report its symbols.
// The address is thus the only link between the two, so frames with different symbols need
// different addresses within one test. Output collects in a StringSink, which can be made to fail
// part-way.
struct Sym {
  std::optional<std::string> name;
  std::optional<std::string> file;
  std::optional<u32> line;
  std::optional<u32> col;
};

// One return address with its symbols: several stand for calls inlined at that address, and an
// empty vector for an address that cannot be resolved.
struct Fr {
  usize ip;
  std::vector<Sym> syms;
};

// A write that would take the text past limit is refused whole, so the text keeps only complete
// earlier writes.
struct StringSink {
  std::string* out;
  usize limit = SIZE_MAX;  // bytes accepted before every write fails
  orva::fmt::Result write_str(orva::Str s) {
    if (out->size() + s.len > limit) return orva::fmt::RESULT_ERR;
    out->append(s.ptr, s.len);
    return orva::fmt::RESULT_OK;
  }
};

Option<Bytes> bytes_of(const std::optional<std::string>& s) {
  if (!s) return None;
  return Bytes(s->data(), s->size());
}
template <typename T>
Option<T> opt(const std::optional<T>& v) {
  if (!v) return None;
  return *v;
}

struct Listing {
  std::string text;
  usize walked = 0;  // frames handed to the listing
  bool ok = true;
};

// Runs one listing and returns its text, the number of frames walked and whether it succeeded. A
// null cwd leaves dir as None, so paths are not shortened.
Listing list(const std::vector<Fr>& frames, PrintFmt format, const char* cwd = nullptr,
             usize limit = SIZE_MAX) {
  Listing r;
  StringSink sink{&r.text, limit};
  orva::fmt::Formatter f(orva::fmt::Write::of(sink));
  Option<orva::path::PathBuf> dir;
  if (cwd) dir = orva::path::PathBuf::from(orva::path::Path::from_bytes(Bytes(cwd, strlen(cwd))));
  auto walk = [&](auto&& action) {
    for (const Fr& fr : frames) {
      // Counted before the action runs, so the frame at which the listing says stop is included in
      // walked.
      ++r.walked;
      if (!action(fr.ip)) return;
    }
  };
  auto resolve = [&](usize ip, auto&& cb) {
    for (const Fr& fr : frames) {
      // The first frame with this address wins; a later duplicate would be shown with the first
      // one's symbols.
      if (fr.ip != ip) continue;
      // Symbols are reported at ip - 1, so a frame with address 0 must have no symbols, or the
      // subtraction would wrap.
      for (const Sym& s : fr.syms)
        cb(Symbol::frame(ip - 1, bytes_of(s.name), bytes_of(s.file), opt(s.line), opt(s.col)));
      return;
    }
  };
  r.ok = orva::sys::backtrace::print_listing(f, format, dir, walk, resolve).is_ok();
  return r;
}

const std::string HEADER = "stack backtrace:\n";
const std::string NOTE =
    "note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose backtrace.\n";

Fr named(usize ip, std::string name) { return Fr{ip, {Sym{name, {}, {}, {}}}}; }
// Frames run from the innermost call outwards, so the end marker comes first and opens the visible
// part, and the begin marker closes it. One is spelled plainly and the other mangled, so both
// spellings have to be recognised.
Fr end_marker(usize ip) { return named(ip, "orva::sys::backtrace::__zelk_end_short_backtrace"); }
Fr begin_marker(usize ip) {
  return named(ip, "_ZN4orva3sys9backtrace28__zelk_begin_short_backtrace17h00112233aabbccddE");
}

}  // namespace

TEST(BacktraceListing, ShortFormShowsOnlyTheFramesBetweenTheMarkers) {
  // Only two of the eight frames print, and numbering starts at 0 with the first of them. The
  // short form also drops the hash from the mangled name, and a symbol without a column ends its
  // location at the line number.
  std::vector<Fr> frames = {
      named(0x1000, "orva::panicking::default_hook"),
      named(0x1100, "orva::panicking::panic_with_hook"),
      end_marker(0x1200),
      Fr{0x1300, {Sym{"_ZN4demo5inner17h0123456789abcdefE", "/home/u/proj/src/main.zk", 3, 5}}},
      Fr{0x1400, {Sym{"demo::outer", "/home/u/proj/src/main.zk", 9, {}}}},
      begin_marker(0x1500),
      named(0x1600, "orva::rt::lang_start_internal"),
      named(0x1700, "main"),
  };
  Listing r = list(frames, PrintFmt::Short, "/home/u/proj");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, HEADER +
                        "   0: demo::inner\n"
                        "             at ./src/main.zk:3:5\n"
                        "   1: demo::outer\n"
                        "             at ./src/main.zk:9\n" +
                        NOTE);
}

TEST(BacktraceListing, FullFormShowsEveryFrameWithItsAddress) {
  // Four frames give five numbered entries: the inlined symbol takes its own number and repeats
  // the address of its frame. Markers, the hash, the null address and absolute paths are all kept
  // here, and no note follows.
  std::vector<Fr> frames = {
      end_marker(0x7f5b1cb43afd),
      Fr{0x55d0c0ffee01,
         {Sym{"_ZN4demo5inner17h0123456789abcdefE", "/home/u/proj/src/main.zk", 3, 5},
          Sym{"demo::inlined_into_inner", "/home/u/proj/src/lib.zk", 12, 1}}},
      Fr{0x42, {}},
      Fr{0, {}},
  };
  Listing r = list(frames, PrintFmt::Full, "/home/u/proj");
  // The address column is 18 characters wide, enough for 0x and 16 hex digits, so "at" lines move
  // right by that much compared with the short form.
  std::string at = std::string(18, ' ') + "             at ";
  EXPECT_EQ(r.text,
            HEADER +
                "   0:     0x7f5b1cb43afd - orva::sys::backtrace::__zelk_end_short_backtrace\n"
                "   1:     0x55d0c0ffee01 - demo::inner::h0123456789abcdef\n" +
                at + "/home/u/proj/src/main.zk:3:5\n" +
                "   2:     0x55d0c0ffee01 - demo::inlined_into_inner\n" + at +
                "/home/u/proj/src/lib.zk:12:1\n" +
                "   3:               0x42 - <unknown>\n"
                "   4:                0x0 - <unknown>\n");
}

TEST(BacktraceListing, OmittedRunsBetweenPrintedFramesAreAnnounced) {
  for (int hidden : {1, 2, 5}) {
    // Only the run between two printed frames is announced. The frames before the first end marker
    // and after the last begin marker vanish silently, and the markers around the run are not
    // counted: with hidden = 1 the line says 1 frame.
    std::vector<Fr> frames = {named(0x10, "orva::panicking::begin_panic"), end_marker(0x20),
                              named(0x30, "demo::p1"), begin_marker(0x40)};
    // At most 0x104 here, so these addresses stay clear of the marker at 0x200.
    for (int i = 0; i < hidden; ++i) frames.push_back(named(0x100 + i, "demo::hidden"));
    frames.push_back(end_marker(0x200));
    frames.push_back(named(0x210, "demo::p2"));
    frames.push_back(begin_marker(0x220));
    frames.push_back(named(0x230, "orva::rt::lang_start_internal"));
    frames.push_back(named(0x240, "main"));
    Listing r = list(frames, PrintFmt::Short);
    std::string line = hidden == 1
                           ? "      [... omitted 1 frame ...]\n"
                           : "      [... omitted " + std::to_string(hidden) + " frames ...]\n";
    EXPECT_EQ(r.text, HEADER + "   0: demo::p1\n" + line + "   1: demo::p2\n" + NOTE) << hidden;
  }
}

TEST(BacktraceListing, ShortFormStopsAfterOneHundredAndOneFrames) {
  std::vector<Fr> frames = {end_marker(0x10)};
  for (usize i = 0; i < 300; ++i) frames.push_back(named(0x1000 + i, "demo::recurse"));
  Listing r = list(frames, PrintFmt::Short);
  std::string expected = HEADER;
  for (int i = 0; i < 100; ++i) {
    char line[64];
    snprintf(line, sizeof line, "%4d: demo::recurse\n", i);
    expected += line;
  }
  // Frame 0 is the marker; frames 1..100 print; the walk is told to stop at
  // the frame after.
  EXPECT_EQ(r.walked, 102u);
  EXPECT_EQ(r.text, expected + NOTE);

  Listing full = list(frames, PrintFmt::Full);
  // The full form has no such bound: all 301 frames are walked.
  EXPECT_EQ(full.walked, frames.size());
}

TEST(BacktraceListing, NamesAndFilesThatAreMissingOrNotText) {
  // Each invalid byte becomes its own replacement character, so \xff\xfe prints as two. A file
  // without a line loses its "at" line, and the null address takes no number, which makes
  // demo::last number 4. The string holding b\xff is split because the c after it would otherwise
  // be read as another hex digit.
  std::vector<Fr> frames = {
      end_marker(0x10),
      Fr{0x20, {Sym{{}, "/src/a.zk", 4, 2}}},  // no name
      Fr{0x30,
         {Sym{"demo::\xff\xfeodd",
              "/src/b\xff"
              "c.zk",
              7,
              {}}}},                                          // invalid UTF-8
      Fr{0x40, {Sym{"demo::no_line", "/src/c.zk", {}, {}}}},  // file without line
      Fr{0x50, {}},                                           // no symbol at all
      Fr{0, {}},                                              // null address: nothing
      named(0x60, "demo::last"),
  };
  Listing r = list(frames, PrintFmt::Short, "/home/u");
  EXPECT_EQ(r.text, HEADER +
                        "   0: <unknown>\n"
                        "             at /src/a.zk:4:2\n"
                        "   1: demo::\xEF\xBF\xBD\xEF\xBF\xBDodd\n"
                        "             at /src/b\xEF\xBF\xBD"
                        "c.zk:7\n"
                        "   2: demo::no_line\n"
                        "   3: <unknown>\n"
                        "   4: demo::last\n" +
                        NOTE);
}

TEST(BacktraceListing, AWriteErrorStopsTheWalk) {
  std::vector<Fr> frames = {end_marker(0x10)};
  for (usize i = 0; i < 50; ++i) frames.push_back(named(0x100 + i, "demo::frame"));
  // Each frame line, such as "   0: demo::frame", takes 18 bytes with its newline. Two fit in the
  // 40 bytes after the header and the third fails, so the walk ends after the marker and three
  // frames, 4 in all.
  Listing r = list(frames, PrintFmt::Short, nullptr, HEADER.size() + 40);
  EXPECT_FALSE(r.ok);
  EXPECT_LT(r.walked, 5u);
  EXPECT_EQ(r.text.find("note:"), std::string::npos);
}

TEST(BacktraceListing, EmptyStackPrintsTheHeaderAndInShortFormTheNote) {
  EXPECT_EQ(list({}, PrintFmt::Short).text, HEADER + NOTE);
  EXPECT_EQ(list({}, PrintFmt::Full).text, HEADER);
}

TEST(BacktraceListing, OutputFilename) {
  // Shortening applies to the short form only and compares whole path components: /home/u/pro is
  // no prefix of /home/u/proj/src, while a trailing slash on the directory makes no difference. A
  // path equal to the directory leaves just "./". A path that is not valid UTF-8 stays absolute
  // and prints with replacement characters.
  struct Case {
    const char* path;
    PrintFmt format;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"/home/u/proj/src/main.zk", PrintFmt::Short, "/home/u/proj", "./src/main.zk"},
      {"/home/u/proj/src/main.zk", PrintFmt::Full, "/home/u/proj", "/home/u/proj/src/main.zk"},
      {"/home/u/proj/src/main.zk", PrintFmt::Short, "/home/u/proj/", "./src/main.zk"},
      {"/home/u/proj/src/main.zk", PrintFmt::Short, "/home/u/pro", "/home/u/proj/src/main.zk"},
      {"/home/u/proj/src/main.zk", PrintFmt::Short, nullptr, "/home/u/proj/src/main.zk"},
      {"/home/u/proj", PrintFmt::Short, "/home/u/proj", "./"},
      {"src/main.zk", PrintFmt::Short, "/home/u/proj", "src/main.zk"},
      {"/home/u/proj/\xff.zk", PrintFmt::Short, "/home/u/proj", "/home/u/proj/\xEF\xBF\xBD.zk"},
      {"", PrintFmt::Short, "/home/u/proj", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    StringSink sink{&out};
    orva::fmt::Formatter f(orva::fmt::Write::of(sink));
    Option<orva::path::PathBuf> dir;
    if (c.cwd)
      dir = orva::path::PathBuf::from(orva::path::Path::from_bytes(Bytes(c.cwd, strlen(c.cwd))));
    ASSERT_TRUE(orva::sys::backtrace::output_filename(
                    f, FileName::of_bytes(Bytes(c.path, strlen(c.path))), c.format, dir)
                    .is_ok());
    EXPECT_EQ(out, c.expected) << c.path << " cwd " << (c.cwd ? c.cwd : "(none)");
  }
  std::string out;
  StringSink sink{&out};
  orva::fmt::Formatter f(orva::fmt::Write::of(sink));
  // A wide file name is printed as the placeholder, without an error.
  ASSERT_TRUE(
      orva::sys::backtrace::output_filename(f, FileName::of_wide(), PrintFmt::Short, None).is_ok());
  EXPECT_EQ(out, "<unknown>");
}
