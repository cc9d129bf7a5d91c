// Operations on an open file, checked against the kernel's own view
// (fstat, F_GETFL, /proc/self/fd) of the same descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>

#include "fs/scratch.hpp"
#include "support/render.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::u8;
using orva::fs::File;
using orva::fs::OpenOptions;
using orva::io::ErrorKind;
using orva::io::SeekFrom;
using orva_test::as_path;
using orva_test::Scratch;

// The length comes from v.len(), not from a terminator, so zero bytes in the data survive into the
// string that the tests compare.
std::string str(const orva::vec::Vec<u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// Neither create nor truncate is set, so p must already exist; callers pass what Scratch::make
// returned. The check is EXPECT because gtest's ASSERT macros return void and cannot be used in a
// function that returns a File.
File open_rw(const std::string& p) {
  auto f = OpenOptions().read(true).write(true).open(as_path(p));
  EXPECT_TRUE(f.is_ok());
  return f.take_value();
}

TEST(File, SeekAndPositionedIo) {
  Scratch s;
  File f = open_rw(s.make("f", "0123456789"));
  // The seeks build on one another in the ten-byte file: 3, then 3 + 2 = 5, then 5 - 1 = 4, then
  // 10 - 2 = 8.
  EXPECT_EQ(f.seek(SeekFrom::Start(3)).value(), 3u);
  EXPECT_EQ(f.seek(SeekFrom::Current(2)).value(), 5u);
  EXPECT_EQ(f.seek(SeekFrom::Current(-1)).value(), 4u);
  EXPECT_EQ(f.seek(SeekFrom::End(-2)).value(), 8u);
  EXPECT_EQ(f.stream_position().value(), 8u);
  // An lseek by 0 from SEEK_CUR asks the kernel for the position without moving it.
  EXPECT_EQ(lseek(f.as_raw_fd(), 0, SEEK_CUR), 8);
  // The target would be 8 - 100 = -92. The failed seek must leave the position at 8, which the
  // checks further down rely on.
  auto neg = f.seek(SeekFrom::Current(-100));
  ASSERT_TRUE(neg.is_err());
  EXPECT_EQ(neg.error().raw_os_error().value_or(0), EINVAL);
  // A start offset above i64's range is reinterpreted as negative: EINVAL.
  EXPECT_EQ(f.seek(SeekFrom::Start(UINT64_MAX)).error().raw_os_error().value_or(0), EINVAL);

  u8 b[4];
  // Offset 1 is counted from the start of the file, not from position 8, so the bytes are 1 to 4.
  EXPECT_EQ(f.read_at(MutBytes(b, 4), 1).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "1234");
  // Bytes 6 and 7 are replaced and the length stays ten, which gives the 012345AB89 read back at
  // the end.
  EXPECT_EQ(f.write_at(Bytes("AB", 2), 6).value(), 2u);
  EXPECT_EQ(f.stream_position().value(), 8u) << "positioned I/O leaves the position alone";
  // Only two bytes lie between position 8 and the end, so a four-byte read returns 2. A short read
  // is a success, not an error.
  EXPECT_EQ(f.read(MutBytes(b, 4)).value(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "89");
  EXPECT_TRUE(f.flush().is_ok());
  EXPECT_TRUE(f.rewind().is_ok());
  EXPECT_EQ(f.read(MutBytes(b, 4)).value(), 4u);
  EXPECT_EQ(orva_test::slurp(s.file("f")), "012345AB89");
}

TEST(File, VectoredAndCursorIo) {
  Scratch s;
  File f = open_rw(s.make("v", "abcdefgh"));
  u8 a[3], b[2];
  // The parts are filled in array order and hold 3 + 2 = 5 bytes. A read from offset 2 therefore
  // puts "cde" in a and "fg" in b.
  orva::io::IoSliceMut parts[2] = {orva::io::IoSliceMut(a, 3), orva::io::IoSliceMut(b, 2)};
  EXPECT_TRUE(f.is_read_vectored());
  EXPECT_EQ(f.read_vectored_at(orva::Slice<orva::io::IoSliceMut>(parts, 2), 2).value(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3) + std::string(reinterpret_cast<char*>(b), 2),
            "cdefg");
  // This starts at 0 because the positioned read did not move the file. It takes "abcde" and
  // leaves the position at 5, where the plain vectored write lands later.
  EXPECT_EQ(f.read_vectored(orva::Slice<orva::io::IoSliceMut>(parts, 2)).value(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3), "abc");

  const orva::io::IoSlice out[2] = {orva::io::IoSlice(Bytes("XY", 2)),
                                    orva::io::IoSlice(Bytes("Z", 1))};
  // "XYZ" replaces bytes 0 to 2 without moving the position. The next write goes to position 5 and
  // replaces "fgh", so only "de" is left of the original text.
  EXPECT_EQ(f.write_vectored_at(orva::Slice<const orva::io::IoSlice>(out, 2), 0).value(), 3u);
  EXPECT_EQ(f.write_vectored(orva::Slice<const orva::io::IoSlice>(out, 2)).value(), 3u);
  EXPECT_EQ(orva_test::slurp(s.file("v")), "XYZdeXYZ");

  // Six bytes is exactly the sum of the two three-byte reads that follow.
  u8 store[6];
  auto buf = orva::io::BorrowedBuf::uninit(store, sizeof store);
  // Only three bytes lie between offset 5 and the end of the eight-byte file, so half of the
  // buffer stays unfilled and the call still succeeds.
  ASSERT_TRUE(f.read_buf_at(buf.unfilled(), 5).is_ok());
  EXPECT_EQ(buf.len(), 3u);
  // The vectored write left the position at the end, so without the rewind the next read would
  // find nothing.
  ASSERT_TRUE(f.rewind().is_ok());
  // The second read must append behind the three bytes already filled, and must stop when the
  // remaining three are used, although the file has more to give.
  ASSERT_TRUE(f.read_buf(buf.unfilled()).is_ok());
  EXPECT_EQ(buf.len(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.filled().ptr), 6), "XYZXYZ");
}

TEST(File, ReadToEndReservesWhatIsLeft) {
  Scratch s;
  std::string content(1000, 'q');
  // The running alphabet overwrites the 'q' filler, so bytes read from the wrong offset would
  // normally differ from the expected text.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  File f = open_rw(s.make("f", content));

  orva::vec::Vec<u8> all;
  EXPECT_EQ(f.read_to_end(all).value(), 1000u);
  EXPECT_EQ(str(all), content);
  EXPECT_EQ(all.capacity(), 1000u) << "one exact reservation, then a probe that finds the end";

  // The previous read left the position at the end. From 300 there are 1000 - 300 = 700 bytes to
  // come, and the reservation must follow that figure, not the file size.
  ASSERT_TRUE(f.seek(SeekFrom::Start(300)).is_ok());
  // A fresh vector is used for each read so that its capacity reflects that one call.
  orva::vec::Vec<u8> rest;
  EXPECT_EQ(f.read_to_end(rest).value(), 700u);
  EXPECT_EQ(str(rest), content.substr(300));
  EXPECT_EQ(rest.capacity(), 700u);

  // Past the end: the hint saturates at 0 and nothing is appended.
  ASSERT_TRUE(f.seek(SeekFrom::Start(5000)).is_ok());
  // The fallback of 99 tells a hint of 0 apart from no hint at all.
  EXPECT_EQ(orva::fs::buffer_capacity_required(f).value_or(99), 0u);
  orva::vec::Vec<u8> none;
  EXPECT_EQ(f.read_to_end(none).value(), 0u);
  EXPECT_EQ(none.len(), 0u);

  // Through the reader interface the file's own read_to_end is used.
  ASSERT_TRUE(f.seek(SeekFrom::Start(990)).is_ok());
  orva::vec::Vec<u8> tail;
  // The capacity of exactly 10, from 1000 - 990, is the evidence that the size hint was used on
  // this route too.
  EXPECT_EQ(orva::io::as_dyn_read(f).read_to_end(tail).value(), 10u);
  EXPECT_EQ(tail.capacity(), 10u);
}

TEST(File, BufferCapacityRequired) {
  Scratch s;
  File f = open_rw(s.make("f", std::string(64, 'x')));
  EXPECT_EQ(orva::fs::buffer_capacity_required(f).value_or(0), 64u);
  // The hint is size minus position: 64 - 60 = 4.
  ASSERT_TRUE(f.seek(SeekFrom::Start(60)).is_ok());
  EXPECT_EQ(orva::fs::buffer_capacity_required(f).value_or(0), 4u);
  // A pipe cannot tell its position: no hint.
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  File r = File::from_raw_fd(p[0]);
  // The write end has to be closed before the read below: a pipe reports its end only once no
  // writer is left, and with p[1] open read_to_end would block. The read end belongs to r, so it
  // is not closed by hand.
  close(p[1]);
  EXPECT_TRUE(orva::fs::buffer_capacity_required(r).is_none());
  orva::vec::Vec<u8> v;
  // A missing hint is no error; the read still runs to the end and finds 0 bytes.
  EXPECT_EQ(r.read_to_end(v).value(), 0u);
}

TEST(File, ReadToString) {
  Scratch s;
  File f = open_rw(s.make("f", "h\xC3\xA9llo"));
  orva::string::String text = orva::string::String::from("pre:");
  // The count is in bytes, not characters: the accented letter takes two, so 1 + 2 + 3 = 6. The
  // text already in the string is kept and not counted.
  EXPECT_EQ(f.read_to_string(text).value(), 6u);
  EXPECT_EQ(std::string(text.as_str().ptr, text.len()), "pre:h\xC3\xA9llo");

  // The byte 0xFF cannot occur in UTF-8, so the content is invalid after a valid "ok".
  File bad = open_rw(s.make("bad", "ok\xFF"));
  orva::string::String t2 = orva::string::String::from("keep");
  auto r = bad.read_to_string(t2);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(orva_test::show<"{}">(r.error()), "stream did not contain valid UTF-8");
  // On failure the string goes back to what it held before the call; not even the valid "ok"
  // prefix may stay behind.
  EXPECT_EQ(std::string(t2.as_str().ptr, t2.len()), "keep");
}

TEST(File, SetLen) {
  Scratch s;
  File f = open_rw(s.make("f", "0123456789"));
  ASSERT_TRUE(f.set_len(4).is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("f")), "0123");
  // Growing from 4 to 6 fills the gap with zero bytes. The expected string is given its length
  // because a plain C string would end at the first of them.
  ASSERT_TRUE(f.set_len(6).is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("f")), std::string("0123\0\0", 6));

  // Both sizes exceed the signed 64-bit range that a file offset has; the first, 2^63, is the
  // smallest that does.
  for (orva::u64 size : {orva::u64{0x8000000000000000ull}, orva::u64{UINT64_MAX}}) {
    auto r = f.set_len(size);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
    // The Custom tag shows that the conversion was refused in the library; a failure reported by
    // the kernel would carry an errno instead.
    EXPECT_EQ(r.error().tag(), orva::io::Error::Tag::Custom);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "out of range integral type conversion attempted");
    EXPECT_EQ(orva_test::show<"{:?}">(r.error()),
              "Custom { kind: InvalidInput, error: TryFromIntError(()) }");
  }
  struct stat st;
  // The size is still 6 from the last successful call, so the refused sizes changed nothing.
  ASSERT_EQ(fstat(f.as_raw_fd(), &st), 0);
  EXPECT_EQ(st.st_size, 6);

  File ro = File::open(as_path(s.file("f"))).take_value();
  // File::open gives a read-only descriptor, and ftruncate answers EINVAL for one that is not open
  // for writing.
  EXPECT_EQ(ro.set_len(1).error().raw_os_error().value_or(0), EINVAL);
}

TEST(File, Sync) {
  Scratch s;
  File f = open_rw(s.make("f", "x"));
  EXPECT_TRUE(f.sync_all().is_ok());
  EXPECT_TRUE(f.sync_data().is_ok());
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  File w = File::from_raw_fd(p[1]);
  close(p[0]);
  // A pipe has no storage to synchronise, so fsync fails with EINVAL, and the error must reach the
  // caller.
  EXPECT_EQ(w.sync_all().error().raw_os_error().value_or(0), EINVAL);
}

TEST(File, StreamLen) {
  Scratch s;
  File f = open_rw(s.make("f", "12345"));
  // A position that is neither the start nor the end makes it visible if stream_len fails to leave
  // it alone.
  ASSERT_TRUE(f.seek(SeekFrom::Start(2)).is_ok());
  EXPECT_EQ(f.stream_len().value(), 5u);
  EXPECT_EQ(f.stream_position().value(), 2u);

  // A size of 0 takes the seek route, and the position comes back.
  File e = open_rw(s.make("e", ""));
  // Seeking past the end is allowed. Position 7 in an empty file differs from both its start and
  // its end, so a missing restore would show.
  ASSERT_TRUE(e.seek(SeekFrom::Start(7)).is_ok());
  EXPECT_EQ(e.stream_len().value(), 0u);
  EXPECT_EQ(lseek(e.as_raw_fd(), 0, SEEK_CUR), 7);

  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  File r = File::from_raw_fd(p[0]);
  close(p[1]);
  auto len = r.stream_len();
  ASSERT_TRUE(len.is_err());
  // A pipe also has a size of 0, so it takes the seek route too, where lseek refuses it.
  EXPECT_EQ(len.error().kind(), ErrorKind::NotSeekable);
}

TEST(File, Permissions) {
  Scratch s;
  File f = open_rw(s.make("f", "x", 0644));
  ASSERT_TRUE(f.set_permissions(orva::fs::Permissions::from_mode(0600)).is_ok());
  struct stat st;
  ASSERT_EQ(fstat(f.as_raw_fd(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto perm = f.metadata().value().permissions();
  EXPECT_FALSE(perm.readonly());
  // Read-only clears the write bits of owner, group and others: 0600 becomes 0400. This edits only
  // perm; the file changes when perm is applied below.
  perm.set_readonly(true);
  EXPECT_EQ(perm.mode() & 07777, 0400u);
  EXPECT_TRUE(perm.readonly());
  ASSERT_TRUE(orva::fs::set_permissions(as_path(s.file("f")), perm).is_ok());
  ASSERT_EQ(stat(s.file("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
  // This is not the inverse of the step above: it sets the three write bits, so 0400 becomes 0622
  // and the earlier 0600 does not come back.
  perm.set_readonly(false);
  EXPECT_EQ(perm.mode() & 07777, 0622u);

  auto missing = orva::fs::set_permissions(as_path(s.file("missing")), perm);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST(File, SetTimes) {
  Scratch s;
  File f = open_rw(s.make("f", "x"));
  // futimens takes the access time first and the modification time second. Distinct known values
  // let the checks tell an untouched time from a changed one.
  struct timespec ts[2] = {{1000, 111}, {2000, 222}};
  ASSERT_EQ(futimens(f.as_raw_fd(), ts), 0);

  using orva::sys::pal::unix::time::Timespec;
  using orva::time::SystemTime;
  SystemTime m{Timespec::new_unchecked(1700000000, 123456789)};
  ASSERT_TRUE(f.set_modified(m).is_ok());
  struct stat st;
  ASSERT_EQ(fstat(f.as_raw_fd(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_atim.tv_sec, 1000) << "an absent access time is left alone";
  EXPECT_EQ(st.st_atim.tv_nsec, 111);

  // Nanoseconds count forward even before 1970, so this is five seconds before the epoch plus 7
  // ns.
  SystemTime a{Timespec::new_unchecked(-5, 7)};
  ASSERT_TRUE(f.set_times(orva::fs::FileTimes().set_accessed(a)).is_ok());
  ASSERT_EQ(fstat(f.as_raw_fd(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, -5);
  EXPECT_EQ(st.st_atim.tv_nsec, 7);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);

  // With neither time set the call must succeed and change nothing, so both earlier values are
  // read again.
  ASSERT_TRUE(f.set_times(orva::fs::FileTimes()).is_ok());
  ASSERT_EQ(fstat(f.as_raw_fd(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, -5);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

  auto md = f.metadata().value();
  EXPECT_TRUE(md.modified().value() == m);
  EXPECT_TRUE(md.accessed().value() == a);
}

TEST(File, Locks) {
  Scratch s;
  std::string p = s.make("f", "x");
  File a = open_rw(p);
  File b = open_rw(p);  // a second open file description: flock sees two owners

  ASSERT_TRUE(a.lock().is_ok());
  auto busy = b.try_lock();
  ASSERT_TRUE(busy.is_err());
  EXPECT_TRUE(busy.error().is_would_block());
  EXPECT_EQ(orva_test::show<"{}">(busy.error()),
            "lock acquisition failed because the operation would block");
  EXPECT_EQ(orva_test::show<"{:?}">(busy.error()), "\"WouldBlock\"");
  EXPECT_TRUE(b.try_lock_shared().is_err());
  // LOCK_NB makes the direct call fail at once; without it the test would wait for a lock that a
  // holds.
  EXPECT_EQ(flock(b.as_raw_fd(), LOCK_SH | LOCK_NB), -1) << "the oracle agrees";

  ASSERT_TRUE(a.unlock().is_ok());
  ASSERT_TRUE(a.lock_shared().is_ok());
  // Shared locks coexist, but an exclusive one has to wait until a has given up its share, so the
  // next try_lock fails.
  EXPECT_TRUE(b.try_lock_shared().is_ok());
  EXPECT_TRUE(b.try_lock().is_err());
  ASSERT_TRUE(a.unlock().is_ok());
  EXPECT_TRUE(b.try_lock().is_ok()) << "converting the shared lock once a has left";
  // The exclusive lock has to go before a can take its own.
  ASSERT_TRUE(b.unlock().is_ok());
  EXPECT_TRUE(a.try_lock().is_ok());

  // Any other failure is the I/O variant holding the error.
  File bad = File::from_raw_fd(dup(a.as_raw_fd()));
  // The descriptor is closed behind the File's back, so its lock calls meet EBADF. No descriptor
  // may be opened while bad is in use, as it could get the same number; into_raw_fd at the end
  // stops the destructor from closing that number again.
  close(bad.as_raw_fd());
  auto e = bad.try_lock();
  ASSERT_TRUE(e.is_err());
  EXPECT_FALSE(e.error().is_would_block());
  EXPECT_EQ(e.error().io_error().raw_os_error().value_or(0), EBADF);
  EXPECT_EQ(orva_test::show<"{}">(e.error()), "lock acquisition failed due to I/O error");
  // The debug form of this variant is the inner error's own, with no wrapper around it.
  EXPECT_EQ(orva_test::show<"{:?}">(e.error()), orva_test::show<"{:?}">(e.error().io_error()));
  EXPECT_EQ(bad.lock().error().raw_os_error().value_or(0), EBADF);
  (void)std::move(bad).into_raw_fd();
}

TEST(File, TryClone) {
  Scratch s;
  File f = open_rw(s.make("f", "abcdef"));
  auto c = f.try_clone();
  ASSERT_TRUE(c.is_ok());
  int fd = c.value().as_raw_fd();
  // Numbers 0 to 2 belong to the standard streams, and a duplicate must not land there.
  EXPECT_GE(fd, 3);
  EXPECT_NE(fd, f.as_raw_fd());
  // Close-on-exec belongs to each descriptor and a plain dup clears it, so it is checked on the
  // copy itself.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_TRUE(f.seek(SeekFrom::Start(4)).is_ok());
  EXPECT_EQ(c.value().stream_position().value(), 4u) << "the duplicate shares the position";
}

TEST(File, WritesThroughTheWriterInterface) {
  Scratch s;
  auto f = File::create(as_path(s.file("w")));
  ASSERT_TRUE(f.is_ok());
  auto w = orva::io::as_dyn_write(f.value());
  EXPECT_TRUE(w.is_write_vectored());
  ASSERT_TRUE(w.write_all(Bytes("hello ", 6)).is_ok());
  orva::io::IoSlice parts[2] = {orva::io::IoSlice(Bytes("wor", 3)),
                                orva::io::IoSlice(Bytes("ld", 2))};
  orva::Slice<orva::io::IoSlice> list(parts, 2);
  ASSERT_TRUE(w.write_all_vectored(list).is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("w")), "hello world");
  // create is write-only.
  u8 b[1];
  EXPECT_EQ(f.value().read(MutBytes(b, 1)).error().raw_os_error().value_or(0), EBADF);
}

TEST(File, ReadLinkGrowsUntilTheTargetFits) {
  Scratch s;
  // readlink cuts a long target without saying so, and a result that fills the buffer may be
  // incomplete. The lengths 255, 256 and 257 straddle a likely buffer size, and 600 goes well
  // beyond it.
  for (size_t len : {1u, 255u, 256u, 257u, 600u}) {
    std::string target(len, 't');
    std::string link = s.file("l" + std::to_string(len));
    // The target need not exist, since a symbolic link only stores the text.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    auto r = orva::fs::read_link(as_path(link));
    ASSERT_TRUE(r.is_ok()) << len;
    orva::Bytes got = r.value().as_path().as_bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.ptr), got.len), target);
    EXPECT_EQ(r.value().capacity(), len) << "shrunk to the target";
  }
  // readlink on something that is not a link gives EINVAL.
  EXPECT_EQ(orva::fs::read_link(as_path(s.make("plain", ""))).error().raw_os_error().value_or(0),
            EINVAL);
}

TEST(File, DebugShowsDescriptorPathAndAccess) {
  Scratch s;
  std::string p = s.make("dbg", "x");
  char real[4096];
  // The kernel reports the resolved path of an open file, so links in the scratch path must be
  // resolved before comparing.
  ASSERT_NE(realpath(p.c_str(), real), nullptr);
  struct Case {
    OpenOptions opts;
    const char* access;
  } cases[] = {
      {OpenOptions().read(true), "read: true, write: false"},
      {OpenOptions().write(true), "read: false, write: true"},
      {OpenOptions().read(true).write(true), "read: true, write: true"},
      {OpenOptions().append(true), "read: false, write: true"},
  };
  for (const auto& c : cases) {
    auto f = c.opts.open(as_path(p));
    ASSERT_TRUE(f.is_ok());
    // The descriptor number is taken from the open file because it depends on what the process has
    // open.
    std::string want = "File { fd: " + std::to_string(f.value().as_raw_fd()) + ", path: \"" + real +
                       "\", " + c.access + " }";
    EXPECT_EQ(orva_test::show<"{:?}">(f.value()), want);
  }
  auto f = File::open(as_path(p)).take_value();
  std::string pretty = orva_test::show<"{:#?}">(f);
  EXPECT_EQ(pretty, "File {\n    fd: " + std::to_string(f.as_raw_fd()) + ",\n    path: \"" + real +
                        "\",\n    read: true,\n    write: false,\n}");

  // A descriptor that is not open: no path, no access mode.
  File closed = File::from_raw_fd(1000);
  EXPECT_EQ(orva_test::show<"{:?}">(closed), "File { fd: 1000 }");
  (void)std::move(closed).into_raw_fd();
}

}  // namespace
