// Copying a 1 GiB file: fs::copy (copy_file_range inside the kernel)
// against `cp --reflink=never` and against a plain read/write loop through
// a 128 KiB buffer. Wall-clock time, since cp runs in a child process. The
// files live in a temporary directory removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <orva/fs.hpp>

namespace {

// Must stay a multiple of the 1 MiB block used to fill the source, which is written in 1024 whole
// blocks.
constexpr size_t GIB = size_t{1} << 30;

// Owns the directory and the source file. The destination is only named here; each benchmark
// creates it and drop_destination removes it.
struct CopyDir {
  std::string dir, src, dst;
  CopyDir() {
    char tmpl[] = "/tmp/orva-copy-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    src = dir + "/src";
    dst = dir + "/dst";
    int fd = open(src.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    std::vector<char> block(1 << 20);
    // Gives the file non-zero content. 131 is odd, so the bytes run through all 256 values before
    // repeating: 7, 138, 13 and so on.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (size_t done = 0; done < GIB; done += block.size())
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    // Writes the source out now, so that its writeback does not overlap the first measured copy.
    fsync(fd);
    close(fd);
  }
  ~CopyDir() {
    unlink(dst.c_str());
    unlink(src.c_str());
    // rmdir only removes an empty directory, hence the two unlinks first.
    rmdir(dir.c_str());
  }
};

// Created on first use and shared, so the source is written once however many benchmarks run.
CopyDir& files() {
  static CopyDir d;
  return d;
}

orva::path::Path as_path(const std::string& s) {
  return orva::path::Path::from_bytes(orva::Bytes(s.data(), s.size()));
}

// Each copy then starts without a destination file, and the unlink is not timed.
void drop_destination(benchmark::State& state) {
  state.PauseTiming();
  unlink(files().dst.c_str());
  state.ResumeTiming();
}

void Copy_orva(benchmark::State& state) {
  CopyDir& d = files();
  for (auto _ : state) {
    auto r = orva::fs::copy(as_path(d.src), as_path(d.dst));
    if (r.is_err() || r.value() != GIB) std::abort();
    drop_destination(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GIB));
}

void Copy_cp(benchmark::State& state) {
  CopyDir& d = files();
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("cp", "cp", "--reflink=never", d.src.c_str(), d.dst.c_str(),
             static_cast<char*>(nullptr));
      // Reached only if cp could not be started. _exit skips static destructors, so the child does
      // not delete the files the parent is still using.
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::abort();
    drop_destination(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GIB));
}

void Copy_read_write(benchmark::State& state) {
  CopyDir& d = files();
  std::vector<char> buf(128 << 10);
  for (auto _ : state) {
    int in = open(d.src.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(d.dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ssize_t n;
    // A write may take fewer bytes than asked, so the inner loop goes on from off: if 65536 of
    // 131072 bytes are accepted, the next write sends the other half.
    while ((n = read(in, buf.data(), buf.size())) > 0)
      for (ssize_t off = 0; off < n;) {
        ssize_t w = write(out, buf.data() + off, static_cast<size_t>(n - off));
        if (w <= 0) std::abort();
        off += w;
      }
    close(in);
    close(out);
    drop_destination(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GIB));
}

}  // namespace

BENCHMARK(Copy_orva)->Name("FsCopy1GiBVsCp/orva")->Iterations(4)->UseRealTime();
BENCHMARK(Copy_cp)->Name("FsCopy1GiBVsCp/peer")->Iterations(4)->UseRealTime();
// The same function as above under a second name, to pair with the read/write loop.
BENCHMARK(Copy_orva)->Name("FsCopy1GiBVsReadWrite/orva")->Iterations(4)->UseRealTime();
BENCHMARK(Copy_read_write)->Name("FsCopy1GiBVsReadWrite/peer")->Iterations(4)->UseRealTime();
