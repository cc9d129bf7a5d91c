// Files: open + read + close of a small file, whole-file reads with the size
// hint, and metadata queries, against the plain C library calls.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/fs.hpp>

namespace {

// A file of `size` bytes in /tmp, made once per size.
std::string make_file(size_t size) {
  char tmpl[] = "/tmp/orva-fs-bench-XXXXXX";
  int fd = mkstemp(tmpl);
  std::string block(size, 'x');
  if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  close(fd);
  return std::string(tmpl);
}
const std::string& small_file() {
  static const std::string p = make_file(100);
  return p;
}
const std::string& big_file() {
  static const std::string p = make_file(1 << 20);
  return p;
}
orva::path::Path as_path(const std::string& s) {
  return orva::path::Path::from_bytes(orva::Bytes(s.data(), s.size()));
}

void OpenReadClose_orva(benchmark::State& state) {
  orva::u8 buf[256];
  for (auto _ : state) {
    auto f = orva::fs::File::open(as_path(small_file()));
    auto n = f.value().read(orva::MutBytes(buf, sizeof buf));
    benchmark::DoNotOptimize(n.value());
  }
}

void OpenReadClose_peer(benchmark::State& state) {
  char buf[256];
  for (auto _ : state) {
    int fd = open(small_file().c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, buf, sizeof buf);
    benchmark::DoNotOptimize(n);
    close(fd);
  }
}

// The hint makes this one reservation and one read of the whole size, then
// a 32-byte probe.
void ReadWholeFile_orva(benchmark::State& state) {
  for (auto _ : state) {
    auto f = orva::fs::File::open(as_path(big_file()));
    orva::vec::Vec<orva::u8> v;
    auto r = f.value().read_to_end(v);
    benchmark::DoNotOptimize(r.value());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// What a careful C program does: fstat, one malloc of the size, read.
void ReadWholeFile_peer(benchmark::State& state) {
  for (auto _ : state) {
    int fd = open(big_file().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    fstat(fd, &st);
    size_t cap = static_cast<size_t>(st.st_size), len = 0;
    char* p = static_cast<char*>(malloc(cap + 1));
    ssize_t n;
    while ((n = read(fd, p + len, cap + 1 - len)) > 0) len += static_cast<size_t>(n);
    benchmark::DoNotOptimize(p);
    free(p);
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void PathMetadata_orva(benchmark::State& state) {
  for (auto _ : state) {
    auto m = orva::fs::metadata(as_path(small_file()));
    benchmark::DoNotOptimize(m.value().len());
  }
}

void PathMetadata_peer(benchmark::State& state) {
  struct stat64 st;
  for (auto _ : state) {
    int r = stat64(small_file().c_str(), &st);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(st.st_size);
  }
}

void FileMetadata_orva(benchmark::State& state) {
  auto f = orva::fs::File::open(as_path(small_file())).take_value();
  for (auto _ : state) {
    auto m = f.metadata();
    benchmark::DoNotOptimize(m.value().len());
  }
}

void FileMetadata_peer(benchmark::State& state) {
  int fd = open(small_file().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat64 st;
  for (auto _ : state) {
    int r = fstat64(fd, &st);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(st.st_size);
  }
  close(fd);
}

// The same query as the raw statx call the library makes (it also asks for
// the creation time), to separate the kernel's cost from ours.
void FileStatx_peer(benchmark::State& state) {
  int fd = open(small_file().c_str(), O_RDONLY | O_CLOEXEC);
  struct statx b;
  for (auto _ : state) {
    int r = statx(fd, "", AT_EMPTY_PATH, 0xFFF, &b);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(b.stx_size);
  }
  close(fd);
}

}  // namespace

BENCHMARK(OpenReadClose_orva)->Name("FsOpenReadClose/orva");
BENCHMARK(OpenReadClose_peer)->Name("FsOpenReadClose/peer");
BENCHMARK(ReadWholeFile_orva)->Name("FsReadWholeFile/orva");
BENCHMARK(ReadWholeFile_peer)->Name("FsReadWholeFile/peer");
BENCHMARK(PathMetadata_orva)->Name("FsPathMetadata/orva");
BENCHMARK(PathMetadata_peer)->Name("FsPathMetadata/peer");
BENCHMARK(FileMetadata_orva)->Name("FsFileMetadata/orva");
BENCHMARK(FileMetadata_peer)->Name("FsFileMetadata/peer");
BENCHMARK(FileMetadata_orva)->Name("FsFileMetadataVsStatx/orva");
BENCHMARK(FileStatx_peer)->Name("FsFileMetadataVsStatx/peer");
