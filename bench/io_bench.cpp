// Reading a whole file into a growable buffer, and making C strings: ours
// against the C library (read(2) into a doubling buffer, strlen/memchr) and
// the C++ library.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/ffi/c_str.hpp>
#include <orva/sys/fd/unix.hpp>

namespace {

// A 1 MiB file in /tmp, made once.
const std::string& data_file() {
  static const std::string path = [] {
    // A writable array, because mkstemp replaces the X's with the name it chose.
    char tmpl[] = "/tmp/orva-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    std::string block(1 << 20, 'x');
    // Also catches a failed mkstemp, as writing to descriptor -1 fails. A short file would make
    // the byte rates below wrong.
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void ReadToEnd_orva(benchmark::State& state) {
  for (auto _ : state) {
    // Opening the file is part of the measured time here, as in the peer.
    auto fd =
        orva::sys::fd::unix::FileDesc::from_raw_fd(open(data_file().c_str(), O_RDONLY | O_CLOEXEC));
    orva::vec::Vec<orva::u8> v;
    auto r = fd.read_to_end(v);
    benchmark::DoNotOptimize(r.is_ok());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// The usual hand-written loop: a realloc-doubled buffer, read into its free part.
void ReadToEnd_peer(benchmark::State& state) {
  for (auto _ : state) {
    int fd = open(data_file().c_str(), O_RDONLY | O_CLOEXEC);
    size_t cap = 0, len = 0;
    char* p = nullptr;
    for (;;) {
      // Grows only when full, from 8192 bytes by doubling; the first realloc gets a null pointer
      // and acts as malloc. With full reads the 1 MiB file fills the buffer after seven doublings,
      // and an eighth makes room for the read that returns 0.
      if (len == cap) {
        cap = cap ? cap * 2 : 8192;
        p = static_cast<char*>(std::realloc(p, cap));
      }
      ssize_t n = read(fd, p + len, cap - len);
      // Ends on end of file (0) and on an error (-1) alike.
      if (n <= 0) break;
      len += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// 200 bytes without a NUL, so a search for one has to scan the whole name.
const std::string& name() {
  static const std::string s(200, 'n');
  return s;
}

void CStringNew_orva(benchmark::State& state) {
  for (auto _ : state) {
    auto c = orva::ffi::CString::new_(orva::Bytes(name().data(), name().size()));
    benchmark::DoNotOptimize(c.value().as_ptr());
  }
}

// Copy with the terminator after checking for an interior NUL.
void CStringNew_peer(benchmark::State& state) {
  for (auto _ : state) {
    const std::string& n = name();
    if (std::memchr(n.data(), 0, n.size()) != nullptr) std::abort();
    // One byte more than the name, 201 in all, for the terminator written below.
    char* p = static_cast<char*>(std::malloc(n.size() + 1));
    std::memcpy(p, n.data(), n.size());
    p[n.size()] = 0;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void CStrFromBytesWithNul_orva(benchmark::State& state) {
  // 201 bytes with the NUL last, built once outside the timed loop.
  std::string s(200, 'c');
  s.push_back('\0');
  for (auto _ : state) {
    auto r = orva::ffi::CStr::from_bytes_with_nul(orva::Bytes(s));
    benchmark::DoNotOptimize(r.is_ok());
  }
}

void CStrFromBytesWithNul_peer(benchmark::State& state) {
  std::string s(200, 'c');
  s.push_back('\0');
  for (auto _ : state) {
    // One comparison checks both that a NUL ends the bytes and that none comes earlier: here 200 +
    // 1 equals 201, while a NUL at index 50 would give 51. strlen always stops, since std::string
    // keeps a terminator of its own after the data.
    bool ok = std::strlen(s.data()) + 1 == s.size();
    benchmark::DoNotOptimize(ok);
  }
}

}  // namespace

BENCHMARK(ReadToEnd_orva)->Name("ReadToEnd/orva");
BENCHMARK(ReadToEnd_peer)->Name("ReadToEnd/peer");
BENCHMARK(CStringNew_orva)->Name("CStringNew/orva");
BENCHMARK(CStringNew_peer)->Name("CStringNew/peer");
BENCHMARK(CStrFromBytesWithNul_orva)->Name("CStrFromBytesWithNul/orva");
BENCHMARK(CStrFromBytesWithNul_peer)->Name("CStrFromBytesWithNul/peer");
