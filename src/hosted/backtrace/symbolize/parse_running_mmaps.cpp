// One line of /proc/self/maps:
//   start-end perms offset major:minor inode   path name (may hold spaces)
// Fields are separated by runs of spaces; the path is the rest of the line.
#include <orva/backtrace/symbolize.hpp>

namespace orva::backtrace::symbolize::parse_running_mmaps {

namespace {

struct Cursor {
  const char* p;
  const char* end;

  // The next field: skips a run of spaces, then takes up to the next space.
  Option<Str> field() {
    while (p < end && *p == ' ') ++p;
    const char* s = p;
    while (p < end && *p != ' ') ++p;
    if (p == s) return None;
    return Str(s, static_cast<usize>(p - s));
  }
};

int digit_value(char c, u32 radix) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else
    return -1;
  return d < static_cast<int>(radix) ? d : -1;
}

Option<u64> number(Str s, u32 radix) {
  if (s.len == 0) return None;
  u64 v = 0;
  for (char c : s) {
    const int d = digit_value(c, radix);
    if (d < 0) return None;
    if (__builtin_mul_overflow(v, u64{radix}, &v) || __builtin_add_overflow(v, u64(d), &v))
      return None;
  }
  return v;
}

// "a<sep>b" as two numbers.
bool pair(Str s, char sep, u32 radix, u64& a, u64& b) {
  for (usize i = 0; i < s.len; ++i) {
    if (s[i] != sep) continue;
    auto x = number(s.sub(0, i), radix);
    auto y = number(s.sub(i + 1, s.len), radix);
    if (!x || !y) return false;
    a = *x;
    b = *y;
    return true;
  }
  return false;
}

}  // namespace

Result<MapsEntry, Str> MapsEntry::from_str(Str line) {
  const Err<Str> bad{INVALID_MAP_ENTRY};
  Cursor c{line.ptr, line.ptr + line.len};
  auto range = c.field();
  auto perms = c.field();
  auto offset = c.field();
  auto dev = c.field();
  auto inode = c.field();
  if (!range || !perms || !offset || !dev || !inode) return bad;

  MapsEntry e{};
  u64 start, end, major, minor;
  if (!pair(*range, '-', 16, start, end)) return bad;
  auto off = number(*offset, 16);
  if (!off) return bad;
  if (!pair(*dev, ':', 16, major, minor) || major > 0xFFFFFFFF || minor > 0xFFFFFFFF) return bad;
  auto ino = number(*inode, 10);
  if (!ino) return bad;

  // The rest of the line, without the white space that aligns it.
  const char* p = c.p;
  while (p < c.end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;

  e.address_start = static_cast<usize>(start);
  e.address_end = static_cast<usize>(end);
  e.perms = perms->bytes();
  e.offset = *off;
  e.dev_major = static_cast<u32>(major);
  e.dev_minor = static_cast<u32>(minor);
  e.inode = *ino;
  e.pathname = Bytes(p, static_cast<usize>(c.end - p));
  return e;
}

}  // namespace orva::backtrace::symbolize::parse_running_mmaps
