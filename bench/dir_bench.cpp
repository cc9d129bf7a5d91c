// Directories of 10^5 entries: listing with read_dir against a readdir loop
// in C (both sides take each name's length and each entry's type, the C loop
// falling back to fstatat where the file system leaves the type byte 0), and removing a whole tree
// with remove_dir_all against `rm -rf` (wall-clock time there, since rm runs in a child process).
// Trees are rebuilt outside the timed region and live under a temporary directory removed at exit.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/fs.hpp>

namespace {

constexpr int ENTRIES = 100000;

std::string scratch() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/orva-dir-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return d;
}

void touch(const std::string& p) {
  int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  close(fd);
}

// 100 directories of 1000 files: 100100 entries with the directories.
void build_tree(const std::string& root) {
  if (mkdir(root.c_str(), 0755) != 0) std::abort();
  for (int d = 0; d < 100; ++d) {
    std::string dir = root + "/d" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) std::abort();
    for (int f = 0; f < ENTRIES / 100; ++f) touch(dir + "/file" + std::to_string(f));
  }
}

struct Flat {
  std::string dir;
  Flat() : dir(scratch() + "/flat") {
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < ENTRIES; ++i) touch(dir + "/entry" + std::to_string(i));
  }
  ~Flat() {
    orva::fs::remove_dir_all(orva::path::Path::from_bytes(orva::Bytes(dir.data(), dir.size())))
        .is_ok();
    rmdir(scratch().c_str());
  }
};
const std::string& flat() {
  static Flat f;
  return f.dir;
}

orva::path::Path as_path(const std::string& s) {
  return orva::path::Path::from_bytes(orva::Bytes(s.data(), s.size()));
}

void List_orva(benchmark::State& state) {
  const std::string& d = flat();
  for (auto _ : state) {
    auto rd = orva::fs::read_dir(as_path(d));
    size_t n = 0, bytes = 0, files = 0;
    while (auto e = rd.value().next()) {
      const orva::fs::DirEntry& entry = e->value();
      bytes += entry.file_name_ref().len();
      files += entry.file_type().value().is_file();
      ++n;
    }
    if (n != ENTRIES || files != ENTRIES) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void List_peer(benchmark::State& state) {
  const std::string& d = flat();
  for (auto _ : state) {
    DIR* dir = opendir(d.c_str());
    size_t n = 0, bytes = 0, files = 0;
    while (struct dirent64* e = readdir64(dir)) {
      const char* s = e->d_name;
      if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
      bytes += strlen(s);
      unsigned type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat64 st;
        if (fstatat64(dirfd(dir), s, &st, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
        type = (st.st_mode & S_IFMT) >> 12;
      }
      files += type == DT_REG;
      ++n;
    }
    closedir(dir);
    if (n != ENTRIES || files != ENTRIES) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void Remove_orva(benchmark::State& state) {
  std::string root = scratch() + "/tree";
  flat();  // the scratch directory outlives the trees
  for (auto _ : state) {
    state.PauseTiming();
    build_tree(root);
    state.ResumeTiming();
    if (orva::fs::remove_dir_all(as_path(root)).is_err()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void Remove_rm(benchmark::State& state) {
  std::string root = scratch() + "/tree";
  flat();
  for (auto _ : state) {
    state.PauseTiming();
    build_tree(root);
    state.ResumeTiming();
    pid_t pid = fork();
    if (pid == 0) {
      execlp("rm", "rm", "-rf", root.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

}  // namespace

BENCHMARK(List_orva)->Name("FsReadDir100k/orva");
BENCHMARK(List_peer)->Name("FsReadDir100k/peer");
BENCHMARK(Remove_orva)->Name("FsRemoveDirAll100k/orva")->Iterations(5)->UseRealTime();
BENCHMARK(Remove_rm)->Name("FsRemoveDirAll100k/peer")->Iterations(5)->UseRealTime();
