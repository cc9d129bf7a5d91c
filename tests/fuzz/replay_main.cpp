// Replays files through the registered fuzz targets without libFuzzer:
//   orva_fuzz_replay TARGET PATH...   every file named, or in a named directory
//   orva_fuzz_replay --list           the registered targets
//   orva_fuzz_replay TARGET --lines FILE...
//                                     every line of the (gzip-compressed)
//                                     files, its last space-separated field
//                                     as one input
// A wrong answer aborts inside the target; the driver only feeds inputs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"

namespace orva_fuzz {

namespace {
std::vector<Entry>& registry() {
  static std::vector<Entry> r;
  return r;
}

bool read_file(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, k);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void collect(const std::string& path, std::vector<std::string>* files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR* d = opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) collect(path + "/" + n, files);
}
}  // namespace

Registrar::Registrar(const char* name, TargetFn fn) { registry().push_back({name, fn}); }

const Entry* targets(size_t* count) {
  *count = registry().size();
  return registry().data();
}

}  // namespace orva_fuzz

int main(int argc, char** argv) {
  size_t n;
  const orva_fuzz::Entry* all = orva_fuzz::targets(&n);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (size_t i = 0; i < n; ++i) std::printf("%s\n", all[i].name);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET PATH... | --list\n", argv[0]);
    return 2;
  }
  const orva_fuzz::Entry* target = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(all[i].name, argv[1]) == 0) target = &all[i];
  if (!target) {
    std::fprintf(stderr, "replay: no target named %s\n", argv[1]);
    return 2;
  }
  if (std::strcmp(argv[2], "--lines") == 0) {
    size_t lines = 0;
    for (int i = 3; i < argc; ++i) {
      const std::string cmd = std::string("gzip -dcf '") + argv[i] + "'";
      FILE* p = popen(cmd.c_str(), "r");
      if (!p) return 2;
      char* line = nullptr;
      size_t cap = 0;
      ssize_t k;
      while ((k = getline(&line, &cap, p)) > 0) {
        std::string s(line, static_cast<size_t>(k));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const size_t sp = s.rfind(' ');
        const std::string field = sp == std::string::npos ? s : s.substr(sp + 1);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[field.size()]);
        if (!field.empty()) std::memcpy(exact.get(), field.data(), field.size());
        target->fn(exact.get(), field.size());
        ++lines;
      }
      free(line);
      if (pclose(p) != 0) {
        std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
        return 2;
      }
    }
    std::printf("%s: %zu lines replayed\n", target->name, lines);
    return 0;
  }
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) orva_fuzz::collect(argv[i], &files);
  std::string data;
  for (const auto& f : files) {
    if (!orva_fuzz::read_file(f, &data)) {
      std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 2;
    }
    // A copy of exactly the file's size, so that a read past the end is
    // caught by the sanitizers as it would be under libFuzzer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
    if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
    std::fprintf(stderr, "replay %s: %s\n", target->name, f.c_str());
    target->fn(exact.get(), data.size());
  }
  std::printf("%s: %zu inputs replayed\n", target->name, files.size());
  return 0;
}
