// A fresh directory under the build tree's temp area for each test, removed
// (with everything in it) afterwards, and small helpers to name paths in it.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/path.hpp>

namespace orva_test {

class Scratch {
 public:
  Scratch() {
    std::string tmpl = std::string(::testing::TempDir()) + "orva_fs_XXXXXX";
    char* d = mkdtemp(tmpl.data());
    EXPECT_NE(d, nullptr);
    dir_ = tmpl;
  }
  ~Scratch() {
    nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
        16, FTW_DEPTH | FTW_PHYS);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // Creates `name` holding `content` with the C library, returns its path.
  std::string make(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    std::string p = file(name);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::fchmod(fd, mode);
    ::close(fd);
    return p;
  }

 private:
  std::string dir_;
};

inline orva::path::Path as_path(const std::string& s) {
  return orva::path::Path::from_bytes(orva::Bytes(s.data(), s.size()));
}

inline std::string slurp(const std::string& p) {
  std::string out;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char b[4096];
  ssize_t n;
  while ((n = ::read(fd, b, sizeof b)) > 0) out.append(b, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace orva_test
