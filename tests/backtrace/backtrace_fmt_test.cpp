// Debug and Display forms of backtrace values built by hand: frames,
// symbols with and without names, files and lines, file names shortened
// against the working directory, and the states without frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <orva/backtrace.hpp>

#include "support/render.hpp"

using orva::Bytes;
using orva::None;
using orva::Option;
using orva::u16;
using orva::u32;
using orva::backtrace::Backtrace;
using orva::backtrace::BacktraceFrame;
using orva::backtrace::BacktraceSymbol;
using orva::backtrace::BytesOrWide;
using orva::backtrace::Frame;
using orva_test::show;

namespace {

// The bytes of a string that outlives the view.
Bytes bytes(const std::string& s) { return Bytes(s.data(), s.size()); }
// The length comes from strlen, so the view ends before the terminator; bytes that aren't valid
// UTF-8 pass through untouched.
Bytes lit(const char* s) { return Bytes(s, std::strlen(s)); }

// Runs the test body inside a fresh directory, so that file names below it
// are shortened.
class BacktraceFmtInDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orva-bt-fmt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The old directory has to be read before chdir, since TearDown returns to it.
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    old_ = old;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    (void)!chdir(old_.c_str());
    // rmdir removes only an empty directory, so a test that creates files here must delete them
    // itself.
    rmdir(dir_.c_str());
  }
  std::string dir_, old_;
};

}  // namespace

// Only the first and third addresses are printed; the middle one, 0x7ffc0000, doesn't appear in
// the output.
TEST(BacktraceFmt, FrameDebugShowsTheAddressesAsPointers) {
  Frame f{0x55d0c0ffee01, 0x7ffc0000, 0x55d0c0ffe000};
  EXPECT_EQ(show<"{:?}">(f), "Frame { ip: 0x55d0c0ffee01, symbol_address: 0x55d0c0ffe000 }");
}

TEST_F(BacktraceFmtInDir, SymbolDebugNamesTheFunctionAndShortensItsFile) {
  // Only the path text matters; the file is never created.
  std::string inside = dir_ + "/src/main.zk";
  struct Case {
    Option<Bytes> name;
    Option<std::string> file;
    Option<u32> line;
    Option<u32> col;
    std::string expected;
  } cases[] = {
      {lit("_ZN4demo5inner17h0123456789abcdefE"), inside, 3u, 5u,
       "{ fn: \"demo::inner\", file: \"./src/main.zk\", line: 3 }"},
      {lit("demo::outer"), std::string("/elsewhere/lib.zk"), None, None,
       "{ fn: \"demo::outer\", file: \"/elsewhere/lib.zk\" }"},
      {None, None, 12u, None, "{ fn: <unknown>, line: 12 }"},
      {None, None, None, None, "{ fn: <unknown> }"},
      {lit("demo::\xff"), None, None, None, "{ fn: \"demo::\xEF\xBF\xBD\" }"},
  };
  for (const Case& c : cases) {
    Option<BytesOrWide> file;
    // The view points into the case's own string, which lives as long as the array.
    if (c.file.is_some()) file = BytesOrWide::bytes(bytes(*c.file));
    BacktraceSymbol s(c.name, std::move(file), c.line, c.col);
    EXPECT_EQ(show<"{:?}">(s), c.expected);
  }

  EXPECT_EQ(show<"{:?}">(BytesOrWide::bytes(bytes(inside))), "./src/main.zk");
  // A wide file name is shown as <unknown>, even though these four units are plain ASCII.
  const u16 wide[] = {'a', '.', 'z', 'k'};
  BytesOrWide w = BytesOrWide::wide(orva::Slice<const u16>(wide, 4));
  EXPECT_EQ(show<"{:?}">(w), "<unknown>");
  // w is moved from here, so its own rendering is checked first.
  BacktraceSymbol ws(lit("demo::wide"), std::move(w), 1u, None);
  EXPECT_EQ(show<"{:?}">(ws), "{ fn: \"demo::wide\", file: \"<unknown>\", line: 1 }");
}

TEST(BacktraceFmt, FramesWithoutSymbolsAndBacktracesWithoutFrames) {
  // A frame without resolved symbols prints as an empty list, with none of its three addresses.
  EXPECT_EQ(show<"{:?}">(BacktraceFrame(Frame{0x10, 0x20, 0x30})), "[]");
  Backtrace off = Backtrace::disabled();
  EXPECT_EQ(show<"{}">(off), "disabled backtrace");
  // The alternate flag makes no difference to a disabled backtrace.
  EXPECT_EQ(show<"{:#}">(off), "disabled backtrace");
  EXPECT_EQ(show<"{:?}">(off), "<disabled>");
  EXPECT_TRUE(off.frames().empty());
}
