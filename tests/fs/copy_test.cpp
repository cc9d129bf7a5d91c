// fs::copy: contents and permissions, an existing destination given the
// source's mode, links to regular files followed, and the refusal of
// anything else before the destination is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>
#include <orva/io/copy.hpp>
#include <orva/io/impls.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

// Follows links and keeps the permission bits with setuid, setgid and sticky. The failure value
// 0xFFFF is larger than any masked mode, so a missing file never compares equal to an expected
// one.
unsigned mode_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// Uses lstat so that even a dangling link counts as present.
bool present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The system calls of `copy_probe fs FROM TO`, as strace shows them, from
// the open of FROM to the last close: "=" aligned to one space, attribute
// records cut, and the scratch directory written as D.
std::string copy_calls(const Scratch& s, const std::string& from, const std::string& to) {
  std::string log = s.file("strace.log");
  // The filter limits the log to the calls that the expected strings list, so a new kind of call
  // in the copy stays unseen until it is named here.
  auto t = orva_test::run_child(orva_test::ChildSpec{
      .program = "/usr/bin/strace",
      .args = {"-qq", "-e", "trace=openat,statx,fstat,ftruncate,fchmod,copy_file_range,close", "-o",
               log, orva_test::program_path("copy_probe"), "fs", from, to}});
  if (t.exit_code != 0) return "strace failed: " + orva_test::describe(t);
  std::ifstream in(log);
  std::string line, out;
  bool on = false;
  while (std::getline(in, line)) {
    // Recording starts at the first call naming FROM, which drops the opens and closes of program
    // start-up. The quotes on both sides keep a longer path with the same beginning from matching.
    if (line.find("\"" + from + "\"") != std::string::npos) on = true;
    if (!on) continue;
    // A statx record varies from run to run, so the line is cut at ", {" and a fixed "{...}" is
    // put in its place.
    size_t rec = line.find(", {");
    size_t eq = line.rfind(") = ");
    // strace pads short calls, as in "close(3)      = 0", where ") = " does not occur; the last
    // ")" then marks the end of the arguments.
    if (eq == std::string::npos) eq = line.rfind(")");
    std::string ret = line.substr(line.rfind('=') + 1);
    std::string call = line.substr(0, rec != std::string::npos ? rec : eq);
    if (rec != std::string::npos) call += ", {...}";
    // The cut removed the closing bracket, so it is put back here. Stepping back one from the
    // first non-blank keeps exactly one space: " 0" gives ") = 0".
    call += ") =" + ret.substr(ret.find_first_not_of(' ') - 1);
    // Searches again from the start after each replacement, since one call can name the directory
    // more than once.
    for (size_t at; (at = call.find(s.dir())) != std::string::npos;)
      call.replace(at, s.dir().size(), "D");
    out += call + "\n";
    // The source holds descriptor 3 and is closed last, so this line ends the copy and whatever
    // the probe does afterwards is left out.
    if (call.rfind("close(3)", 0) == 0) break;
  }
  // Removes the log so that the scratch directory holds only the test's own files between traces.
  unlink(log.c_str());
  return out;
}

}  // namespace

TEST(Copy, ContentsAndPermissionsIncludingOntoAnExistingFile) {
  Scratch s;
  std::string src = s.make("src", "tour::main copies this", 0644);
  // The old contents are longer than the 22 bytes copied over them, so a missing truncation would
  // leave a visible tail.
  std::string existing = s.make("existing", "older and longer contents here", 0600);
  auto fresh = orva::fs::copy(as_path(src), as_path(s.file("fresh")));
  ASSERT_TRUE(fresh.is_ok());
  EXPECT_EQ(fresh.value(), 22u);
  EXPECT_EQ(orva_test::slurp(s.file("fresh")), "tour::main copies this");
  auto over = orva::fs::copy(as_path(src), as_path(existing));
  ASSERT_TRUE(over.is_ok());
  EXPECT_EQ(orva_test::slurp(existing), "tour::main copies this");  // truncated first
  EXPECT_EQ(mode_of(existing), 0644u);
  // Bits beyond the permissions travel too, whatever the umask says.
  std::string odd = s.make("odd", "x", 0);
  // chmod ignores the umask, so the source surely has setgid plus 0751 before the copy.
  ASSERT_EQ(chmod(odd.c_str(), 02751), 0);
  // The umask belongs to the whole process, so it is changed in a child. A mode given only at
  // creation would lose the group and other bits to 077 (0751 would become 0700); 2751 in the
  // output therefore shows that the mode is set again after the open.
  auto r = orva_test::run_in_child([&] {
    umask(077);
    auto c = orva::fs::copy(as_path(odd), as_path(s.file("odd_copy")));
    std::printf("%d %o\n", c.is_ok(), mode_of(s.file("odd_copy")));
    std::fflush(stdout);
  });
  EXPECT_EQ(r.out, "1 2751\n") << orva_test::describe(r);
}

TEST(Copy, ALinkToARegularFileIsCopiedAsTheFile) {
  Scratch s;
  std::string src = s.make("src", "demo::worker", 0640);
  ASSERT_EQ(symlink(src.c_str(), s.file("link").c_str()), 0);
  auto r = orva::fs::copy(as_path(s.file("link")), as_path(s.file("dst")));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("dst")), "demo::worker");
  struct stat st;
  // lstat looks at the name itself; with stat, a destination that was only another link would pass
  // as a regular file.
  ASSERT_EQ(lstat(s.file("dst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Copy, NonRegularSourcesAreRefusedBeforeTheDestinationExists) {
  Scratch s;
  ASSERT_EQ(mkdir(s.file("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("dir", s.file("dirlink").c_str()), 0);
  // Directories and /dev/null can all be opened for reading, so a successful open is not enough
  // and the refusal has to come from the file type. The cases share one destination name, which
  // must still be absent after each.
  for (const std::string& from : {s.file("dir"), s.file("dirlink"), std::string("/dev/null")}) {
    SCOPED_TRACE(from);
    auto r = orva::fs::copy(as_path(from), as_path(s.file("never")));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(r.error()),
              "the source path is neither a regular file nor a symlink to a regular file");
    EXPECT_FALSE(present(s.file("never")));
  }
  auto missing = orva::fs::copy(as_path(s.file("missing")), as_path(s.file("never")));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), orva::io::ErrorKind::NotFound);
  EXPECT_FALSE(present(s.file("never")));
  std::string src = s.make("src", "q");
  // The source is valid here, so the error comes from the destination: a directory cannot be
  // opened for writing.
  auto into_dir = orva::fs::copy(as_path(src), as_path(s.file("dir")));
  ASSERT_TRUE(into_dir.is_err());
  EXPECT_EQ(into_dir.error().kind(), orva::io::ErrorKind::IsADirectory);
  auto nul = orva::fs::copy(as_path(src), as_path(std::string("a\0b", 3)));
  ASSERT_TRUE(nul.is_err());
  EXPECT_EQ(nul.error().kind(), orva::io::ErrorKind::InvalidInput);
}

TEST(Copy, OntoItselfUnderAnyNameIsRefusedAndLeavesTheFileAlone) {
  Scratch s;
  const std::string text = "tour::main must survive this";
  std::string src = s.make("src", text, 0640);
  // A hard link is a second name for the same inode. Neither comparing path text nor resolving
  // links would show that it is the source, so the check has to rest on the identity of the file.
  ASSERT_EQ(link(src.c_str(), s.file("hard").c_str()), 0);
  ASSERT_EQ(symlink("src", s.file("soft").c_str()), 0);
  ASSERT_EQ(symlink("soft", s.file("soft2").c_str()), 0);
  struct Case {
    std::string from, to;
  } cases[] = {
      {src, src},
      {src, s.file("hard")},
      {s.file("hard"), src},
      {src, s.file("soft")},
      {s.file("soft2"), src},
      {s.file("soft"), s.file("hard")},
      {src, s.dir() + "/./src"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    auto r = orva::fs::copy(as_path(c.from), as_path(c.to));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "the source and destination are the same file");
    // Contents and mode are checked after every refusal, because truncating or changing the mode
    // before the comparison would already have damaged the source. The next case also relies on
    // src being intact.
    EXPECT_EQ(orva_test::slurp(src), text);
    EXPECT_EQ(mode_of(src), 0640u);
  }
  // A distinct file that only looks alike is copied onto as usual.
  std::string twin = s.make("twin", "an older, longer twin of the source file", 0600);
  // The source is reached through a link and the old twin is longer than the text, so this covers
  // following, cutting and the change of mode from 0600 to 0640 together.
  auto r = orva::fs::copy(as_path(s.file("soft")), as_path(twin));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(orva_test::slurp(twin), text);
  EXPECT_EQ(mode_of(twin), 0640u);
  EXPECT_EQ(orva_test::slurp(src), text);
}

TEST(IoCopy, GenericReadersAndWritersUseTheReadLoop) {
  // Two memory ends: no descriptor, so the 8192-byte loop, however long.
  std::string text(100003, 'z');
  // 97 does not divide 8192, so the marks fall at different offsets in each round and a lost,
  // repeated or swapped block changes the result.
  for (size_t i = 0; i < text.size(); i += 97) text[i] = 'y';
  orva::io::SliceReader in{orva::Bytes(text.data(), text.size())};
  orva::vec::Vec<orva::u8> sink;
  orva::io::VecWriter out{&sink};
  auto r = orva::io::copy(in, out);
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.data()), sink.len()), text);
}

TEST(IoCopy, AFileIntoMemoryAndATakeOfAFile) {
  Scratch s;
  std::string f = s.make("f", "0123456789abcdef");
  auto file = orva::fs::File::open(as_path(f));
  ASSERT_TRUE(file.is_ok());
  orva::vec::Vec<orva::u8> sink;
  orva::io::VecWriter out{&sink};
  // The limited reader draws on the same open file, so the first copy must leave the file offset
  // at 4. Reading ahead past the limit would leave fewer than the 12 bytes the second copy
  // expects.
  auto first = orva::io::take(file.value(), 4);
  auto r = orva::io::copy(first, out);
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 4u);
  auto rest = orva::io::copy(file.value(), out);
  ASSERT_TRUE(rest.is_ok());
  EXPECT_EQ(rest.value(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.data()), sink.len()),
            "0123456789abcdef");
}

TEST(IoCopy, BufferedAndLimitedFileReadersCopyExactlyWhatTheyWouldYield) {
  Scratch s;
  std::string text;
  // Neighbouring letters differ, so output that starts one byte early or late does not match.
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  std::string src = s.make("src", text);
  using orva::fs::File;
  // Reading five bytes first makes the buffer fill, so the copy starts with bytes that have
  // already left the file but have not yet been delivered.
  auto first5 = [](auto& r) {
    orva::u8 b[5];
    return orva::io::as_dyn_read(r).read_exact(orva::MutBytes(b, 5)).is_ok();
  };
  {
    // A 16-byte buffer over the first 60 bytes: 5 read, 11 held, 44 left
    // to the limit; all 55 must arrive.
    auto in = File::open(as_path(src));
    auto out = File::create(as_path(s.file("a")));
    ASSERT_TRUE(in.is_ok() && out.is_ok());
    orva::io::BufReader<orva::io::Take<File&>> r(16, orva::io::take(in.value(), 60));
    ASSERT_TRUE(first5(r));
    // Confirms the state the test depends on: the file offset is already 16, and a copy that went
    // straight to the descriptor would drop these 11 bytes.
    ASSERT_EQ(r.buffer().len, 11u);
    auto n = orva::io::copy(r, out.value());
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 55u);
    // The 44 bytes beyond the buffer must be counted off the limit whichever way they are moved;
    // otherwise a later read could go past the 60.
    EXPECT_EQ(r.get_ref().limit(), 0u);
    EXPECT_EQ(orva_test::slurp(s.file("a")), text.substr(5, 55));
  }
  {
    // The limit outside the buffer: 60 bytes from the sixth on.
    auto in = File::open(as_path(src));
    auto out = File::create(as_path(s.file("b")));
    ASSERT_TRUE(in.is_ok() && out.is_ok());
    orva::io::BufReader<File> buffered(16, in.take_value());
    ASSERT_TRUE(first5(buffered));
    // Here the buffered bytes count against the limit too: 11 from the buffer and 49 from the file
    // make 60, which ends at offset 65 of the text.
    auto r = orva::io::take(buffered, 60);
    auto n = orva::io::copy(r, out.value());
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 60u);
    EXPECT_EQ(r.limit(), 0u);
    EXPECT_EQ(orva_test::slurp(s.file("b")), text.substr(5, 60));
  }
}

TEST(IoCopy, AWriterThatTakesNothingIsWriteZero) {
  // Reports success with zero bytes taken. A loop that simply retried the remainder would never
  // end, so copy has to turn the zero into an error.
  struct Full {
    orva::io::Result<orva::usize> write(orva::Bytes) { return orva::usize{0}; }
    orva::io::Result<void> flush() { return {}; }
  } full;
  orva::io::SliceReader in{orva::Bytes("abc", 3)};
  auto r = orva::io::copy(in, full);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::WriteZero);
  EXPECT_EQ(orva_test::show<"{}">(r.error()), "failed to write whole buffer");
}

TEST(Copy, TheSystemCallsOfACopy) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  // An installed strace may still be forbidden to trace, as in some containers, so a trial run on
  // a trivial program decides whether to skip.
  auto can = orva_test::run_child(orva_test::ChildSpec{.program = "/usr/bin/strace",
                                                       .args = {"-qq", "-o", "/dev/null", "true"}});
  if (can.exit_code != 0) GTEST_SKIP() << "strace cannot trace here: " << can.err;
  Scratch s;
  // 3000 bytes fit in a single request, so the expected trace has one call returning 3000 and a
  // second returning 0, which marks the end of the file.
  std::string src = s.make("src", std::string(3000, 'q'), 0640);
  const std::string open_src = "openat(AT_FDCWD, \"D/src\", O_RDONLY|O_CLOEXEC) = 3\n";
  // The empty path with AT_EMPTY_PATH asks about the open descriptor, not a name, so the answer
  // belongs to the file actually opened even if the name is changed meanwhile.
  const std::string attr3 =
      "statx(3, \"\", AT_STATX_SYNC_AS_STAT|AT_EMPTY_PATH, STATX_ALL, {...}) = 0\n";
  const std::string attr4 =
      "statx(4, \"\", AT_STATX_SYNC_AS_STAT|AT_EMPTY_PATH, STATX_ALL, {...}) = 0\n";
  // 0100640 is the source's full st_mode: the regular-file type bits plus 0640. The mode is set
  // before any data is moved.
  const std::string copy =
      "fchmod(4, 0100640) = 0\n"
      "copy_file_range(3, NULL, 4, NULL, 1073741824, 0) = 3000\n"
      "copy_file_range(3, NULL, 4, NULL, 1073741824, 0) = 0\n"
      "close(4) = 0\nclose(3) = 0\n";
  // The destination is opened without O_TRUNC; a fresh file has nothing to
  // cut, an existing one is cut once it is known not to be the source.
  EXPECT_EQ(copy_calls(s, src, s.file("fresh")),
            open_src + attr3 +
                "openat(AT_FDCWD, \"D/fresh\", O_WRONLY|O_CREAT|O_CLOEXEC, 0100640) = 4\n" + attr4 +
                copy);
  // An existing destination adds one call, ftruncate, which comes after both attribute reads
  // because only they can tell it from the source.
  s.make("old", "longer contents of an older file: to be cut", 0600);
  EXPECT_EQ(copy_calls(s, src, s.file("old")),
            open_src + attr3 +
                "openat(AT_FDCWD, \"D/old\", O_WRONLY|O_CREAT|O_CLOEXEC, 0100640) = 4\n" + attr4 +
                "ftruncate(4, 0) = 0\n" + copy);
  EXPECT_EQ(orva_test::slurp(s.file("old")), std::string(3000, 'q'));
  // Copying onto itself goes no further than the two attribute reads: no fchmod, ftruncate or data
  // call comes before the closes, and the open without O_TRUNC has changed nothing.
  EXPECT_EQ(copy_calls(s, src, src),
            open_src + attr3 +
                "openat(AT_FDCWD, \"D/src\", O_WRONLY|O_CREAT|O_CLOEXEC, 0100640) = 4\n" + attr4 +
                "close(4) = 0\nclose(3) = 0\n");
  EXPECT_EQ(orva_test::slurp(src), std::string(3000, 'q'));
}
