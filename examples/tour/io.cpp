// Descriptors, the read and write protocols, C and OS strings, clocks and
// durations. Output goes to descriptor 1 through FileDesc and the format
// adapter, so an I/O error would come back as the real error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <orva/ffi/c_str.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/write.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/time.hpp>

namespace {

struct Stdout {
  orva::sys::fd::unix::FileDesc fd = orva::sys::fd::unix::FileDesc::from_raw_fd(1);
  ~Stdout() { (void)std::move(fd).into_raw_fd(); }  // borrowed: never close 1
  orva::io::Result<orva::usize> write(orva::Bytes b) { return fd.write(b); }
  orva::io::Result<void> flush() { return {}; }
};

}  // namespace

void tour_io() {
  using orva::time::Duration;
  std::fflush(stdout);
  Stdout out;
  auto w = orva::io::as_dyn_write(out);

  orva::time::Instant start = orva::time::Instant::now();
  (void)w.write_fmt(orva::fmt::format_args<"durations: {:?} {:?} {:?} {:?} {:.2?} {:>10?}|\n">(
      Duration(1, 500'000'000), Duration(0, 1'500'000), Duration(0, 1'500), Duration(0, 15),
      Duration(1, 15'000'000), Duration(0, 1'500'000)));

  // A pipe read to its end with the growth protocol.
  int p[2];
  if (pipe2(p, O_CLOEXEC) == 0) {
    auto r = orva::sys::fd::unix::FileDesc::from_raw_fd(p[0]);
    {
      auto wr = orva::sys::fd::unix::FileDesc::from_raw_fd(p[1]);
      (void)wr.write(orva::Bytes("through a pipe", 14));
    }
    orva::vec::Vec<orva::u8> all;
    auto n = r.read_to_end(all);
    (void)w.write_fmt(
        orva::fmt::format_args<"read_to_end: {} bytes, capacity {}\n">(n.value(), all.capacity()));
  }

  auto bad = orva::ffi::CString::new_(orva::Bytes("ab\0c", 4));
  (void)w.write_fmt(orva::fmt::format_args<"CString::new: {} / {:?}\n">(bad.error(), bad.error()));
  auto good = orva::ffi::CString::new_(orva::Bytes("tab\there", 8));
  (void)w.write_fmt(orva::fmt::format_args<"C string {:?}\n">(good.value()));

  const char raw[] = "caf\xC3\xA9 \xFF";
  orva::ffi::OsStr os(orva::Bytes(raw, sizeof raw - 1));
  (void)w.write_fmt(orva::fmt::format_args<"OS string: [{:>8}] {:?}\n">(os, os));

  auto before_epoch = orva::time::UNIX_EPOCH - Duration(1, 0);
  auto since = before_epoch.duration_since(orva::time::UNIX_EPOCH);
  (void)w.write_fmt(orva::fmt::format_args<"{} (by {:?}); elapsed so far {}\n">(
      since.error(), since.error().duration(),
      start.elapsed() < Duration(60, 0) ? "under a minute" : "long"));
}
