// Kernel copies and pipes seen from outside, run under the fault
// interposer, which traces and refuses the copy system calls:
//
//   copy_probe pipe-bad              io::pipe() when the write end comes back
//                                    as -1: the panic, and whether the read
//                                    end was closed
//   copy_probe fs FROM TO [FROM TO]  fs::copy of each pair, in order
//   copy_probe file-file FROM TO     io::copy between two files
//   copy_probe take FROM TO N        io::copy of the first N bytes of FROM
//   copy_probe buffered FROM TO      io::copy from a BufReader that already
//                                    holds the first block of FROM
//   copy_probe file-null FROM        io::copy from FROM into /dev/null
//   copy_probe file-pipe FROM        io::copy from FROM into a pipe whose
//                                    reader (a thread) counts the bytes
//   copy_probe pipe-file TO N        io::copy from a pipe (fed N bytes by a
//                                    thread) into TO
//   copy_probe stdio                 io::copy from locked stdin to locked
//                                    stdout
//
// Each copy prints "copied N" or "error CODE" on standard output; "--"
// lines on standard error separate the copies in the interposer's trace.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <orva/fs.hpp>
#include <orva/io/copy.hpp>
#include <orva/io/pipe.hpp>
#include <orva/panic.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {

int pipe_bad() {
  // The lowest free descriptor is where pipe2 puts the read end.
  int lowest = ::dup(0);
  ::close(lowest);
  auto r = orva::panic::catch_unwind([] { (void)orva::io::pipe(); });
  std::fflush(stderr);
  std::printf("%s\n", r.is_err() ? "panicked" : "returned");
  if (r.is_err()) r.error().destroy();
  errno = 0;
  int alive = ::fcntl(lowest, F_GETFD);
  std::printf("read end %s\n", alive == -1 && errno == EBADF ? "closed" : "open");
  return 0;
}

orva::path::Path as_path(const char* s) {
  return orva::path::Path::from_bytes(orva::Bytes(s, std::strlen(s)));
}

void report(const orva::io::Result<orva::u64>& r) {
  std::fflush(stderr);
  if (r.is_ok())
    std::printf("copied %llu\n", static_cast<unsigned long long>(r.value()));
  else
    std::printf("error %d\n", r.error().raw_os_error().value_or(-1));
  std::fflush(stdout);
}

void mark() {
  std::fflush(stdout);
  std::fprintf(stderr, "--\n");
}

orva::fs::File open_r(const char* p) {
  auto f = orva::fs::File::open(as_path(p));
  if (f.is_err()) std::exit(3);
  return f.take_value();
}
orva::fs::File open_w(const char* p) {
  auto f = orva::fs::File::create(as_path(p));
  if (f.is_err()) std::exit(3);
  return f.take_value();
}

int io_copy(const char* mode, int argc, const char* const* argv) {
  using orva::io::copy;
  mark();
  if (std::strcmp(mode, "file-file") == 0 && argc >= 2) {
    auto r = open_r(argv[0]);
    auto w = open_w(argv[1]);
    report(copy(r, w));
    return 0;
  }
  if (std::strcmp(mode, "take") == 0 && argc >= 3) {
    auto r = open_r(argv[0]);
    auto w = open_w(argv[1]);
    auto limited = orva::io::take(r, std::strtoull(argv[2], nullptr, 10));
    report(copy(limited, w));
    std::printf("left %llu\n", static_cast<unsigned long long>(limited.limit()));
    return 0;
  }
  if (std::strcmp(mode, "buffered") == 0 && argc >= 2) {
    orva::io::BufReader<orva::fs::File> r(4096, open_r(argv[0]));
    auto w = open_w(argv[1]);
    orva::u8 first[10];
    if (orva::io::as_dyn_read(r).read_exact(orva::MutBytes(first, 10)).is_err()) return 3;
    if (orva::io::as_dyn_write(w).write_all(orva::Bytes(first, 10)).is_err()) return 3;
    std::fprintf(stderr, "buffered %zu\n", r.buffer().len);
    report(copy(r, w));
    return 0;
  }
  if (std::strcmp(mode, "file-null") == 0 && argc >= 1) {
    auto r = open_r(argv[0]);
    auto w = open_w("/dev/null");
    report(copy(r, w));
    return 0;
  }
  if (std::strcmp(mode, "file-pipe") == 0 && argc >= 1) {
    auto r = open_r(argv[0]);
    auto p = orva::io::pipe();
    if (p.is_err()) return 3;
    orva::io::PipeReader pr = std::move(p.value().first);
    orva::io::PipeWriter pw = std::move(p.value().second);
    size_t got = 0;
    std::thread t([&] {
      orva::vec::Vec<orva::u8> all;
      auto n = pr.read_to_end(all);
      got = n.is_ok() ? n.value() : 0;
    });
    report(copy(r, pw));
    { auto closing = std::move(pw); }
    t.join();
    std::printf("reader got %zu\n", got);
    return 0;
  }
  if (std::strcmp(mode, "pipe-file") == 0 && argc >= 2) {
    auto w = open_w(argv[0]);
    size_t n = std::strtoull(argv[1], nullptr, 10);
    auto p = orva::io::pipe();
    if (p.is_err()) return 3;
    orva::io::PipeReader pr = std::move(p.value().first);
    orva::io::PipeWriter pw = std::move(p.value().second);
    std::thread t([&, n] {
      std::string chunk(n, 'p');
      (void)orva::io::as_dyn_write(pw).write_all(orva::Bytes(chunk.data(), n));
      auto closing = std::move(pw);
    });
    report(copy(pr, w));
    t.join();
    return 0;
  }
  if (std::strcmp(mode, "stdio") == 0) {
    auto in = orva::io::stdio::stdin().lock();
    auto out = orva::io::stdio::stdout().lock();
    auto r = copy(in, out);
    std::fflush(stderr);
    if (r.is_err()) return 4;
    std::fprintf(stderr, "copied %llu\n", static_cast<unsigned long long>(r.value()));
    return 0;
  }
  return 2;
}

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  if (ARG_COUNT < 2) return 2;
  auto arg = [](orva::isize i) { return reinterpret_cast<const char*>(ARG_VALUES[i]); };
  const char* mode = arg(1);
  // Whatever the test runner left open goes, so the copies' descriptors
  // are 3 and 4 and the interposer's trace can name them.
  ::close_range(3, ~0u, 0);
  if (std::strcmp(mode, "pipe-bad") == 0) return pipe_bad();
  if (std::strcmp(mode, "fs") == 0) {
    for (orva::isize i = 2; i + 1 < ARG_COUNT; i += 2) {
      mark();
      report(orva::fs::copy(as_path(arg(i)), as_path(arg(i + 1))));
    }
    return 0;
  }
  return io_copy(mode, static_cast<int>(ARG_COUNT - 2),
                 reinterpret_cast<const char* const*>(ARG_VALUES + 2));
  return 2;
}

ZELK_MAIN()
