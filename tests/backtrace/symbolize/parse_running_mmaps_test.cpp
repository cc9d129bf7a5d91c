// Lines of /proc/self/maps: a table of shapes the kernel prints and broken
// ones, and every line of this process's own maps file against sscanf.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <orva/backtrace/symbolize.hpp>

namespace {

using orva::Str;
using orva::backtrace::symbolize::parse_running_mmaps::MapsEntry;

// Parses maps lines with MapsEntry::from_str and checks every field of the result. Fixed tables
// pin the accepted and rejected shapes with exact values, and the process's own maps file is then
// parsed a second time by sscanf as an independent reference. Text fields come back as pointer and
// length, so they are turned into std::string before being compared.
Str S(const std::string& s) { return Str(s.data(), s.size()); }
// Uses the stored length, so the path needs no terminator.
std::string path_of(const MapsEntry& e) {
  return std::string(reinterpret_cast<const char*>(e.pathname.ptr), e.pathname.len);
}

TEST(SymbolizeMaps, KernelShapes) {
  struct Case {
    std::string line;
    uint64_t start, end, offset, inode;
    unsigned major, minor;
    const char* perms;
    const char* path;
  };
  // Addresses, offset and device are hexadecimal in either letter case, while the inode is
  // decimal: `fd:01 7` gives major 0xfd, minor 1, inode 7. The row with FFFFFFFFFFFFFFFF and
  // 18446744073709551615 holds the largest 64-bit value in both bases. Blanks before the path are
  // dropped but those inside it stay, and a tab within the permissions does not end that field.
  const Case cases[] = {
      {"55d0a1a2b000-55d0a1a2d000 r--p 00000000 fd:01 1835023                    /usr/bin/tour",
       0x55d0a1a2b000, 0x55d0a1a2d000, 0, 1835023, 0xfd, 1, "r--p", "/usr/bin/tour"},
      {"7ffd3c1e0000-7ffd3c201000 rw-p 00000000 00:00 0                          [stack]",
       0x7ffd3c1e0000, 0x7ffd3c201000, 0, 0, 0, 0, "rw-p", "[stack]"},
      {"7f0000000000-7f0000001000 ---p 00000000 00:00 0", 0x7f0000000000, 0x7f0000001000, 0, 0, 0,
       0, "---p", ""},
      {"7f0000000000-7f0000001000 r-xs 0001a000 103:02 42   /tmp/demo dir/lib worker.so (deleted)",
       0x7f0000000000, 0x7f0000001000, 0x1a000, 42, 0x103, 2, "r-xs",
       "/tmp/demo dir/lib worker.so (deleted)"},
      {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]", 0xffffffffff600000,
       0xffffffffff601000, 0, 0, 0, 0, "--xp", "[vsyscall]"},
      {"10-20 rwxp FFFFFFFFFFFFFFFF Ab:cD 18446744073709551615 \t\v\r x", 0x10, 0x20, ~0ull, ~0ull,
       0xab, 0xcd, "rwxp", "x"},
      // The permissions are a field like any other: its letters are not
      // checked.
      {"10-20 r-p 00000000 fd:01 7 /x", 0x10, 0x20, 0, 7, 0xfd, 1, "r-p", "/x"},
      {"10-20 rw-p\t+ 00000000 fd:01 7 /x", 0x10, 0x20, 0, 7, 0xfd, 1, "rw-p\t+", "/x"},
  };
  for (const Case& c : cases) {
    auto r = MapsEntry::from_str(S(c.line));
    ASSERT_TRUE(r.is_ok()) << c.line;
    const MapsEntry& e = r.value();
    EXPECT_EQ(e.address_start, c.start) << c.line;
    EXPECT_EQ(e.address_end, c.end) << c.line;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.perms.ptr), e.perms.len), c.perms)
        << c.line;
    EXPECT_EQ(e.offset, c.offset) << c.line;
    EXPECT_EQ(e.dev_major, c.major) << c.line;
    EXPECT_EQ(e.dev_minor, c.minor) << c.line;
    EXPECT_EQ(e.inode, c.inode) << c.line;
    EXPECT_EQ(path_of(e), c.path) << c.line;
  }
}

TEST(SymbolizeMaps, BrokenLinesAreInvalidMapEntries) {
  // Most rows spoil one field of an otherwise good line. The two overflow rows are both 2^64, once
  // as 17 hexadecimal digits and once in decimal, one more than the largest value accepted above.
  const char* lines[] = {
      "",
      "55d0a1a2b000-55d0a1a2d000 r--p 00000000 fd:01",  // no inode
      "55d0a1a2b000-55d0a1a2d000 r--p 00000000",        // no device
      "55d0a1a2b000 r--p 00000000 fd:01 7 /x",          // no end
      "55d0a1a2b000- r--p 00000000 fd:01 7 /x",
      "-55d0a1a2d000 r--p 00000000 fd:01 7 /x",
      "55d0a1a2g000-55d0a1a2d000 r--p 00000000 fd:01 7 /x",  // not hexadecimal
      "10-20 r--p 0000z000 fd:01 7 /x",
      "10-20 r--p 00000000 fd01 7 /x",    // device without ':'
      "10-20 r--p 00000000 fd:01 7a /x",  // inode is decimal
      "10-20 r--p 00000000 fd:01 -7 /x",
      "10000000000000000-20 r--p 00000000 fd:01 7 /x",  // overflows 64 bits
      "10-20 r--p 00000000 fd:01 18446744073709551616 /x",
  };
  for (const char* l : lines) {
    auto r = MapsEntry::from_str(Str::from_cstr(l));
    ASSERT_TRUE(r.is_err()) << l;
    // Every failure carries the same text, so the error does not tell which field was wrong.
    EXPECT_TRUE(r.error() == Str("invalid map entry")) << l;
  }
}

TEST(SymbolizeMaps, OwnMapsFileAgreesWithSscanf) {
  std::ifstream f("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    unsigned long long start, end, off, inode;
    unsigned major, minor;
    // Room for the four characters that %4s may store and the terminator.
    char perms[5];
    int used = 0;
    // %n is not counted in the return value, hence 7 and not 8. The blank before it skips the
    // padding, so `used` ends up as the offset of the path.
    ASSERT_EQ(sscanf(line.c_str(), "%llx-%llx %4s %llx %x:%x %llu %n", &start, &end, perms, &off,
                     &major, &minor, &inode, &used),
              7)
        << line;
    auto r = MapsEntry::from_str(S(line));
    ASSERT_TRUE(r.is_ok()) << line;
    const MapsEntry& e = r.value();
    EXPECT_EQ(e.address_start, start);
    EXPECT_EQ(e.address_end, end);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.perms.ptr), e.perms.len), perms);
    EXPECT_EQ(e.offset, off);
    EXPECT_EQ(e.inode, inode);
    EXPECT_EQ(e.dev_major, major);
    EXPECT_EQ(e.dev_minor, minor);
    // On a line without a path `used` equals the line length, for which substr returns an empty
    // string and does not throw.
    EXPECT_EQ(path_of(e), line.substr(static_cast<size_t>(used))) << line;
    ++n;
  }
  // Guards against a maps file that could not be read, where the loop would check nothing.
  EXPECT_GT(n, 5);
}

}  // namespace
