// Lines of /proc/self/maps: every line the kernel writes for this process
// parses to what sscanf reads from it, and any line the parser accepts reads
// the same again when written back in the kernel's own layout.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <orva/backtrace/symbolize.hpp>

#include "fuzz/fuzz.hpp"

namespace {

using orva::backtrace::symbolize::parse_running_mmaps::MapsEntry;

// The text fields compare by content, so entries parsed from two different strings can be equal.
bool same(const MapsEntry& a, const MapsEntry& b) {
  return a.address_start == b.address_start && a.address_end == b.address_end &&
         orva_fuzz::view(a.perms) == orva_fuzz::view(b.perms) && a.offset == b.offset &&
         a.dev_major == b.dev_major && a.dev_minor == b.dev_minor && a.inode == b.inode &&
         orva_fuzz::view(a.pathname) == orva_fuzz::view(b.pathname);
}

// Spacing and zero padding may differ from the line that was parsed, which is why the caller
// compares fields and not text. The permissions and path are appended as views with their own
// lengths, so neither needs a terminating zero.
std::string layout(const MapsEntry& e) {
  char range[40], rest[100];
  std::snprintf(range, sizeof range, "%zx-%zx ", e.address_start, e.address_end);
  std::snprintf(rest, sizeof rest, " %08" PRIx64 " %02x:%02x %" PRIu64 "   ", e.offset, e.dev_major,
                e.dev_minor, e.inode);
  return range + std::string(orva_fuzz::view(e.perms)) + rest +
         std::string(orva_fuzz::view(e.pathname));
}

// The kernel's own lines, checked once per process.
void check_own_maps() {
  // The result does not depend on the fuzz input, so one pass is enough. The flag is set before
  // the file is opened, so a failed open is not retried either.
  static bool done = false;
  if (done) return;
  done = true;
  FILE* f = std::fopen("/proc/self/maps", "r");
  if (!f) return;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  // getline reuses and grows the same buffer, so it is freed once, after the loop.
  while ((n = getline(&line, &cap, f)) > 0) {
    std::string s(line, static_cast<size_t>(n));
    if (!s.empty() && s.back() == '\n') s.pop_back();
    auto e = MapsEntry::from_str(orva_fuzz::as_str(s));
    ORVA_FUZZ_CHECK(e.is_ok(), s);
    unsigned long start, end, off, ino;
    unsigned maj, min;
    // Room for the four permission characters and the terminating zero that %4s adds.
    char perms[5];
    // Filled by %n, which sscanf leaves out of its count, hence the 7 expected below. The space
    // before %n skips the padding, so this is where the path starts, or the end of the line for a
    // mapping without one, which makes the substring empty.
    int path_at = 0;
    ORVA_FUZZ_CHECK(std::sscanf(s.c_str(), "%lx-%lx %4s %lx %x:%x %lu %n", &start, &end, perms,
                                &off, &maj, &min, &ino, &path_at) == 7,
                    s);
    const MapsEntry& v = e.value();
    ORVA_FUZZ_CHECK(v.address_start == start && v.address_end == end &&
                        orva_fuzz::view(v.perms) == perms && v.offset == off &&
                        v.dev_major == maj && v.dev_minor == min && v.inode == ino,
                    s);
    ORVA_FUZZ_CHECK(orva_fuzz::view(v.pathname) == s.substr(static_cast<size_t>(path_at)), s);
  }
  free(line);
  std::fclose(f);
}

}  // namespace

ORVA_FUZZ_TARGET(maps_line) {
  using namespace orva_fuzz;
  check_own_maps();
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto e = MapsEntry::from_str(as_str(s));
  if (e.is_err()) {
    // A rejected line only has to carry this one message; there is no entry to compare.
    ORVA_FUZZ_CHECK(view(e.error()) == "invalid map entry", escaped(s));
    return 0;
  }
  const MapsEntry& v = e.value();
  // The path is the tail of the line.
  ORVA_FUZZ_CHECK(
      v.pathname.len <= s.size() && view(v.pathname) == s.substr(s.size() - v.pathname.len),
      escaped(s));
  const std::string again = layout(v);
  auto back = MapsEntry::from_str(as_str(again));
  // value() is reached only after is_ok() holds, so a failed second parse is reported and not
  // read.
  ORVA_FUZZ_CHECK(back.is_ok() && same(back.value(), v), escaped(s) + " -> " + escaped(again));
  return 0;
}
