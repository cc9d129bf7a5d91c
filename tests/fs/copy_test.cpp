// fs::copy: contents and permissions, an existing destination given the
// source's mode, links to regular files followed, and the refusal of
// anything else before the destination is touched.
#include <sys/stat.h>
#include <unistd.h>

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

unsigned mode_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

bool present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(Copy, ContentsAndPermissionsIncludingOntoAnExistingFile) {
  Scratch s;
  std::string src = s.make("src", "tour::main copies this", 0644);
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
  ASSERT_EQ(chmod(odd.c_str(), 02751), 0);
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
  ASSERT_EQ(lstat(s.file("dst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Copy, NonRegularSourcesAreRefusedBeforeTheDestinationExists) {
  Scratch s;
  ASSERT_EQ(mkdir(s.file("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("dir", s.file("dirlink").c_str()), 0);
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
  auto into_dir = orva::fs::copy(as_path(src), as_path(s.file("dir")));
  ASSERT_TRUE(into_dir.is_err());
  EXPECT_EQ(into_dir.error().kind(), orva::io::ErrorKind::IsADirectory);
  auto nul = orva::fs::copy(as_path(src), as_path(std::string("a\0b", 3)));
  ASSERT_TRUE(nul.is_err());
  EXPECT_EQ(nul.error().kind(), orva::io::ErrorKind::InvalidInput);
}

TEST(IoCopy, GenericReadersAndWritersUseTheReadLoop) {
  // Two memory ends: no descriptor, so the 8192-byte loop, however long.
  std::string text(100003, 'z');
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

TEST(IoCopy, AWriterThatTakesNothingIsWriteZero) {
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
