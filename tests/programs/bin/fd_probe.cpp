// Raw descriptor operations seen from outside, under the fault interposer:
// the byte counts handed to the kernel and which calls repeat after EINTR.
// Descriptors are moved to fixed numbers (20 and 21) so that the test can
// name them in the interposer's environment before the program starts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/fd/unix.hpp>
#include <zmain.hpp>

using orva::sys::fd::unix::FileDesc;

namespace {

void print_result(const char* what, const orva::io::Result<orva::usize>& r) {
  if (r.is_ok())
    std::printf("%s ok %zu\n", what, r.value());
  else
    std::printf("%s err %d\n", what, r.error().raw_os_error().value_or(-1));
}
void print_result(const char* what, const orva::io::Result<void>& r) {
  if (r.is_ok())
    std::printf("%s ok\n", what);
  else
    std::printf("%s err %d\n", what, r.error().raw_os_error().value_or(-1));
}

FileDesc at(int fd, int number) {
  dup2(fd, number);
  close(fd);
  return FileDesc::from_raw_fd(number);
}

// A reader and a writer over a borrowed descriptor, so that the library's
// own protocols drive FileDesc.
struct FdReader {
  const FileDesc* fd;
  orva::io::Result<orva::usize> read(orva::MutBytes b) { return fd->read(b); }
};
struct FdWriter {
  const FileDesc* fd;
  orva::io::Result<orva::usize> write(orva::Bytes b) { return fd->write(b); }
  orva::io::Result<void> flush() { return {}; }
};

int huge() {
  FileDesc null = at(open("/dev/null", O_RDWR | O_CLOEXEC), 20);
  char b[16];
  std::fflush(stdout);
  print_result("read", null.read(orva::MutBytes(reinterpret_cast<orva::u8*>(b), SIZE_MAX)));
  print_result("write", null.write(orva::Bytes(b, SIZE_MAX)));
  print_result("read_at",
               null.read_at(orva::MutBytes(reinterpret_cast<orva::u8*>(b), SIZE_MAX), 0));
  print_result("write_at", null.write_at(orva::Bytes(b, SIZE_MAX), 0));
  static orva::io::IoSlice slices[1500];
  for (auto& s : slices) s = orva::io::IoSlice(b, 1);
  print_result("write_vectored",
               null.write_vectored(orva::Slice<const orva::io::IoSlice>(slices, 1500)));
  static orva::io::IoSliceMut mslices[1500];
  for (auto& s : mslices) s = orva::io::IoSliceMut(b, 1);
  print_result("read_vectored",
               null.read_vectored(orva::Slice<orva::io::IoSliceMut>(mslices, 1500)));
  return 0;
}

int eintr() {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return 2;
  FileDesc r = at(p[0], 20);
  FileDesc w = at(p[1], 21);
  // Raw calls: the interposer fails every other call with EINTR, starting
  // with the first; the raw operation hands it back.
  print_result("raw write", w.write(orva::Bytes("abcdef", 6)));
  print_result("raw write", w.write(orva::Bytes("abcdef", 6)));
  orva::u8 buf[16] = {};
  print_result("raw read", r.read(orva::MutBytes(buf, 3)));
  print_result("raw read", r.read(orva::MutBytes(buf, 3)));
  // Protocols retry.
  FdWriter fw{&w};
  print_result("write_all", orva::io::as_dyn_write(fw).write_all(orva::Bytes("ghij", 4)));
  FdReader fr{&r};
  print_result("read_exact", orva::io::as_dyn_read(fr).read_exact(orva::MutBytes(buf + 3, 7)));
  std::printf("data %.10s\n", reinterpret_cast<char*>(buf));
  close(21);
  (void)std::move(w).into_raw_fd();
  orva::vec::Vec<orva::u8> all;
  print_result("read_to_end", r.read_to_end(all));
  return 0;
}

// set_cloexec reads the flags and writes them only when the flag is missing;
// duplication is one F_DUPFD_CLOEXEC.
int cloexec() {
  int p[2];
  if (pipe(p) != 0) return 2;
  FileDesc r = at(p[0], 20);
  close(p[1]);
  print_result("set_cloexec", r.set_cloexec());
  print_result("set_cloexec", r.set_cloexec());
  auto d = r.try_clone();
  std::printf("clone %s\n", d.is_ok() && d.value().as_raw_fd() >= 3 ? "ok" : "err");
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  if (ARG_COUNT < 2) return 2;
  const char* mode = reinterpret_cast<const char*>(ARG_VALUES[1]);
  if (std::strcmp(mode, "huge") == 0) return huge();
  if (std::strcmp(mode, "eintr") == 0) return eintr();
  if (std::strcmp(mode, "cloexec") == 0) return cloexec();
  return 2;
}

ZELK_MAIN()
