// The control-group readers: the pick of the group line from
// /proc/self/cgroup against a plain reading of its rules, and the cgroup v2
// walk over a fixture tree written from the input (a cpu.max at each level,
// or none) against the smallest limit/period the files spell.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <orva/sys/thread/cgroups.hpp>

#include "fuzz/fuzz.hpp"

namespace {

namespace cg = orva::sys::thread::unix::cgroups;

std::vector<std::string_view> split(std::string_view s, char c) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(c, i);
    if (j == std::string_view::npos) {
      out.push_back(s.substr(i));
      return out;
    }
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
}

bool valid_utf8(std::string_view s) {
  return orva::str::validations::run_utf8_validation(orva_fuzz::as_bytes(s)).is_ok();
}

struct Pick {
  std::string path;
  int version;
};

// Lines at "\n"; fields at the first two ':'; a v1 line naming "cpu"
// replaces anything, a v2 line (empty controllers) only fills nothing; a
// taken line without a path field, or with an empty one (which the kernel
// never writes), forgets what was found.
std::optional<Pick> reference_pick(std::string_view text) {
  std::optional<Pick> found;
  for (std::string_view line : split(text, '\n')) {
    size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    size_t b = line.find(':', a + 1);
    std::string_view controllers =
        b == std::string_view::npos ? line.substr(a + 1) : line.substr(a + 1, b - a - 1);
    int version = 0;
    if (controllers.empty()) {
      if (found) continue;
      version = 2;
    } else if (valid_utf8(controllers)) {
      for (std::string_view item : split(controllers, ','))
        if (item == "cpu") version = 1;
      if (version == 0) continue;
    } else {
      continue;
    }
    if (b == std::string_view::npos || b + 1 == line.size()) {
      found.reset();
      continue;
    }
    found = Pick{std::string(line.substr(b + 2)), version};
  }
  return found;
}

std::optional<size_t> number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, size_t{10}, &v) || __builtin_add_overflow(v, c - '0', &v))
      return std::nullopt;
  }
  return v;
}

const std::string& scratch() {
  static const std::string dir = [] {
    // Memory-backed when the machine has it: every input rewrites the tree.
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/orva-fuzz-cgroup-XXXXXX";
    std::vector<char> t(pattern.begin(), pattern.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) std::abort();
    return std::string(t.data());
  }();
  return dir;
}

void put(const std::string& path, std::string_view contents) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
}

}  // namespace

ORVA_FUZZ_TARGET(cgroup) {
  using namespace orva_fuzz;
  Input in{data, size};
  const uint8_t shape = in.byte();
  const std::string_view proc = in.bytes(255);

  auto got = cg::parse_proc_self_cgroup(as_bytes(proc));
  auto want = reference_pick(proc);
  ORVA_FUZZ_CHECK(got.is_some() == want.has_value(), escaped(proc));
  if (want) {
    const orva::Bytes p = got->path.as_os_str().as_encoded_bytes();
    ORVA_FUZZ_CHECK(view(p) == want->path, escaped(proc));
    ORVA_FUZZ_CHECK(static_cast<int>(got->version) == want->version, escaped(proc));
  }

  // A tree of `depth` levels below sys/fs/cgroup, removed and rebuilt for
  // every input.
  const std::string root = scratch();
  {
    std::string deepest = root + "/sys/fs/cgroup/g0/g1/g2";
    for (int level = 3; level >= 0; --level) {
      ::unlink((deepest + "/cpu.max").c_str());
      ::unlink((deepest + "/cgroup.controllers").c_str());
      if (level > 0) ::rmdir(deepest.c_str());
      deepest = deepest.substr(0, deepest.rfind('/'));
    }
  }
  const int depth = shape % 4;
  std::string dir = root + "/sys/fs/cgroup", group;
  ::mkdir((root + "/sys").c_str(), 0755);
  ::mkdir((root + "/sys/fs").c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  std::vector<std::string> dirs = {dir};
  for (int i = 0; i < depth; ++i) {
    const std::string name = "g" + std::to_string(i);
    group += (i ? "/" : "") + name;
    dir += "/" + name;
    ::mkdir(dir.c_str(), 0755);
    dirs.push_back(dir);
  }
  const bool controllers = !(shape & 0x80);
  if (controllers) put(dir + "/cgroup.controllers", "cpu");
  std::vector<std::optional<std::string>> files(dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (in.byte() & 1) {
      files[i] = std::string(in.bytes(24));
      put(dirs[i] + "/cpu.max", *files[i]);
    }
  }

  // From the group's own directory up to the hierarchy's root.
  size_t expect = cg::UNLIMITED;
  if (controllers) {
    for (size_t i = dirs.size(); i-- > 0;) {
      if (!files[i] || !valid_utf8(*files[i])) continue;
      std::string_view text = *files[i];
      if (text.empty()) break;
      std::string_view line = text.substr(0, text.find('\n'));
      if (line.size() != text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t sp = line.find(' ');
      if (sp == std::string_view::npos) break;
      // The first two space-separated pieces.
      std::string_view second = line.substr(sp + 1);
      second = second.substr(0, second.find(' '));
      auto limit = number(line.substr(0, sp)), period = number(second);
      if (limit && period && *period != 0 && *limit / *period < expect) expect = *limit / *period;
    }
  }
  const size_t q = cg::quota_v2(orva::path::Path(orva::Str(root.data(), root.size())),
                                orva::path::Path(orva::Str(group.data(), group.size())));
  ORVA_FUZZ_CHECK(q == expect, "depth " + std::to_string(depth));
  return 0;
}
