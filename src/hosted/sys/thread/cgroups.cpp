// The control-group CPU quota. Every failure on the way (a missing file, an
// unreadable or unparsable one) only means that no limit is known there; none
// is reported, and nothing is cached: each call reads the files again.
#include <sched.h>
#include <unistd.h>

#include <orva/alloc.hpp>
#include <orva/fs.hpp>
#include <orva/num/parse.hpp>
#include <orva/slice/memchr.hpp>
#include <orva/str/converts.hpp>
#include <orva/str/trim.hpp>
#include <orva/string.hpp>
#include <orva/sys/thread/cgroups.hpp>
#include <orva/vec.hpp>

#include "hosted/sys/thread/functions.hpp"

namespace orva::sys::thread::unix::cgroups {

namespace {

using ::orva::path::Path;
using ::orva::path::PathBuf;

// `abs` (a path as the running system names it) below `root`.
PathBuf under(Path root, Bytes abs) {
  usize i = 0;
  while (i < abs.len && abs[i] == '/') ++i;
  PathBuf p = PathBuf::from(root);
  p.push(Path::from_bytes(abs.from(i)));
  return p;
}
PathBuf under(Path root, Str abs) { return under(root, abs.bytes()); }

ORVA_INLINE usize min(usize a, usize b) { return a < b ? a : b; }

// The pieces of `s` between the separator bytes, as split() yields them:
// n separators give n + 1 pieces, empty ones included.
template <typename F>
void for_each_piece(Bytes s, u8 sep, F&& f) {
  for (;;) {
    Option<usize> at = ::orva::slice::memchr::memchr(sep, s);
    if (at.is_none()) {
      f(s);
      return;
    }
    if (!f(s.first(*at))) return;
    s = s.from(*at + 1);
  }
}

bool has_item(Bytes list, Str item) {
  bool found = false;
  for_each_piece(list, ',', [&](Bytes piece) {
    if (Str::from_utf8_unchecked(piece) == item) found = true;
    return !found;
  });
  return found;
}

Option<usize> parse_usize(Str s) {
  auto r = ::orva::num::from_str<usize>(s);
  if (r.is_err()) return None;
  return r.value();
}

// A number file of a v1 hierarchy in `dir`. The name is removed again
// before the read, so `dir` is unchanged whatever happens.
Option<usize> read_number(PathBuf& dir, Str name, ::orva::string::String& buf) {
  dir.push(Path(name));
  ::orva::io::Result<::orva::fs::File> f = ::orva::fs::File::open(dir.as_path());
  dir.pop();
  if (f.is_err()) return None;
  buf.clear();
  if (f.value().read_to_string(buf).is_err()) return None;
  return parse_usize(::orva::str::trim(buf.as_str()));
}

// Line-at-a-time reading of the mount table through an 8192-byte buffer
// that is allocated fallibly: without it the scan just finds nothing.
class LineReader {
 public:
  static constexpr usize CAPACITY = 8192;
  explicit LineReader(const ::orva::fs::File& f)
      : file_(f), buf_(static_cast<u8*>(__zelkc::__zelk_alloc(CAPACITY, 1))) {}
  ~LineReader() {
    if (buf_ != nullptr) __zelkc::__zelk_dealloc(buf_, CAPACITY, 1);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool ok() const { return buf_ != nullptr; }

  // Appends the next line, its newline included, to `line`. The count of
  // bytes appended (0 at the end of the file), or none on a read error or
  // when the line is not UTF-8.
  Option<usize> read_line(::orva::string::String& line) {
    ::orva::vec::Vec<u8>& out = line.as_mut_vec();
    usize start = out.len();
    for (;;) {
      if (pos_ == filled_) {
        ::orva::io::Result<usize> n = file_.read(MutBytes(buf_, CAPACITY));
        if (n.is_err()) {
          if (n.error().is_interrupted()) continue;
          out.set_len(start);
          return None;
        }
        pos_ = 0;
        filled_ = n.value();
        if (filled_ == 0) break;
      }
      Bytes avail(buf_ + pos_, filled_ - pos_);
      Option<usize> nl = ::orva::slice::memchr::memchr('\n', avail);
      usize take = nl.is_some() ? *nl + 1 : avail.len;
      out.extend_from_slice(Slice<const u8>(avail.ptr, take));
      pos_ += take;
      if (nl.is_some()) break;
    }
    if (::orva::str::from_utf8(Bytes(out.data() + start, out.len() - start)).is_err()) {
      out.set_len(start);
      return None;
    }
    return out.len() - start;
  }

 private:
  const ::orva::fs::File& file_;
  u8* buf_;
  usize pos_ = 0;
  usize filled_ = 0;
};

}  // namespace

Option<Group> parse_proc_self_cgroup(Bytes contents) {
  bool found = false;
  Bytes path;
  Version version = Version::V2;
  for_each_piece(contents, '\n', [&](Bytes line) {
    // hierarchy:controllers:path, split at the first two colons only.
    Option<usize> c1 = ::orva::slice::memchr::memchr(':', line);
    if (c1.is_none()) return true;
    Bytes rest = line.from(*c1 + 1);
    Option<usize> c2 = ::orva::slice::memchr::memchr(':', rest);
    Bytes controllers = c2.is_some() ? rest.first(*c2) : rest;
    Version v;
    if (controllers.empty()) {
      // A v1 line found earlier wins over any v2 line.
      if (found) return true;
      v = Version::V2;
    } else if (::orva::str::from_utf8(controllers).is_ok() && has_item(controllers, "cpu")) {
      v = Version::V1;
    } else {
      return true;
    }
    // A taken line without a path (or with an empty one) gives no result.
    if (c2.is_none() || *c2 + 1 == rest.len) {
      found = false;
      return true;
    }
    found = true;
    path = rest.from(*c2 + 2);  // the path without its leading '/'
    version = v;
    return true;
  });
  if (!found) return None;
  return Group{PathBuf::from(Path::from_bytes(path)), version};
}

usize quota_v2(Path root, Path group) {
  usize quota = UNLIMITED;
  PathBuf base = under(root, "/sys/fs/cgroup");
  PathBuf path = base.clone();
  path.push(group);
  path.push(Path("cgroup.controllers"));
  if (::orva::fs::metadata(path.as_path()).is_err()) return quota;
  path.pop();
  ::orva::string::String buf = ::orva::string::String::with_capacity(20);
  while (path.as_path().starts_with(base.as_path())) {
    path.push(Path("cpu.max"));
    buf.clear();
    ::orva::io::Result<::orva::fs::File> f = ::orva::fs::File::open(path.as_path());
    if (f.is_ok() && f.value().read_to_string(buf).is_ok()) {
      Bytes text = buf.as_str().bytes();
      if (text.empty()) return quota;
      Option<usize> nl = ::orva::slice::memchr::memchr('\n', text);
      Bytes line = nl.is_some() ? text.first(*nl) : text;
      if (line.len > 0 && line[line.len - 1] == '\r' && nl.is_some()) line.len -= 1;
      // The first two of the space-separated pieces; anything after a
      // second space is not part of the period.
      Option<usize> sp = ::orva::slice::memchr::memchr(' ', line);
      if (sp.is_none()) return quota;
      Bytes second = line.from(*sp + 1);
      Option<usize> sp2 = ::orva::slice::memchr::memchr(' ', second);
      if (sp2.is_some()) second = second.first(*sp2);
      Option<usize> limit = parse_usize(Str::from_utf8_unchecked(line.first(*sp)));
      Option<usize> period = parse_usize(Str::from_utf8_unchecked(second));
      // "max" does not parse: no limit at this level.
      if (limit.is_some() && period.is_some() && *period != 0) quota = min(quota, *limit / *period);
    }
    // The file name and one directory level.
    if (!path.pop() || !path.pop()) break;
  }
  return quota;
}

Option<MountPoint> find_mountpoint(Path root, Path group) {
  ::orva::io::Result<::orva::fs::File> f =
      ::orva::fs::File::open(under(root, "/proc/self/mountinfo").as_path());
  if (f.is_err()) return None;
  LineReader reader(f.value());
  if (!reader.ok()) return None;
  ::orva::string::String line = ::orva::string::String::with_capacity(256);
  for (;;) {
    line.clear();
    Option<usize> n = reader.read_line(line);
    if (n.is_none() || *n == 0) return None;
    Bytes l = ::orva::str::trim(line.as_str()).bytes();
    // ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    usize count = 0;
    Bytes fields[5];
    Bytes tail[3];
    for_each_piece(l, ' ', [&](Bytes piece) {
      if (count < 5) fields[count] = piece;
      tail[0] = tail[1];
      tail[1] = tail[2];
      tail[2] = piece;
      ++count;
      return true;
    });
    if (count < 5) return None;
    Bytes fs_type = tail[0], super_options = tail[2];
    if (!(Str::from_utf8_unchecked(fs_type) == Str("cgroup")) || !has_item(super_options, "cpu"))
      continue;
    Bytes mount_root = fields[3];
    if (mount_root.empty() || mount_root[0] != '/') return None;
    Path below = Path::from_bytes(mount_root.from(1));
    if (!group.starts_with(below)) continue;
    auto rest = group.strip_prefix(below);
    if (rest.is_err()) continue;
    return MountPoint{PathBuf::from(Path::from_bytes(fields[4])), PathBuf::from(rest.value())};
  }
}

usize quota_v1(Path root, Path group) {
  usize quota = UNLIMITED;
  ::orva::string::String buf;
  for (int location = 0; location < 3; ++location) {
    PathBuf mount;
    PathBuf path;
    if (location < 2) {
      mount = under(root,
                    location == 0 ? Str("/sys/fs/cgroup/cpu") : Str("/sys/fs/cgroup/cpu,cpuacct"));
      path = mount.clone();
      path.push(group);
    } else {
      Option<MountPoint> found = find_mountpoint(root, group);
      if (found.is_none()) continue;
      mount = under(root, found->mount_point.as_path().as_bytes());
      path = mount.clone();
      path.push(found->rest.as_path());
    }
    if (::orva::fs::metadata(path.as_path()).is_err()) continue;
    while (path.as_path().starts_with(mount.as_path())) {
      Option<usize> q = read_number(path, "cpu.cfs_quota_us", buf);
      Option<usize> p = read_number(path, "cpu.cfs_period_us", buf);
      if (q.is_some() && p.is_some() && *p != 0) quota = min(quota, *q / *p);
      if (!path.pop()) break;
    }
    // The first hierarchy that exists decides, even when none of its files
    // could be read.
    break;
  }
  return quota;
}

usize quota(Path root) {
  ::orva::vec::Vec<u8> contents = ::orva::vec::Vec<u8>::with_capacity(128);
  ::orva::io::Result<::orva::fs::File> f =
      ::orva::fs::File::open(under(root, "/proc/self/cgroup").as_path());
  if (f.is_err()) return UNLIMITED;
  if (f.value().read_to_end(contents).is_err()) return UNLIMITED;
  Option<Group> g = parse_proc_self_cgroup(Bytes(contents.data(), contents.len()));
  if (g.is_none()) return UNLIMITED;
  return g->version == Version::V1 ? quota_v1(root, g->path.as_path())
                                   : quota_v2(root, g->path.as_path());
}

::orva::io::Result<::orva::num::NonZero<usize>> available_parallelism_at(Path root) {
  usize limit = quota(root);
  if (limit == 0) limit = 1;
  cpu_set_t set;
  static_assert(sizeof set == 128);
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const auto* words = reinterpret_cast<const u64*>(&set);
    usize count = 0;
    for (usize i = 0; i < sizeof set / sizeof(u64); ++i) count += __builtin_popcountll(words[i]);
    if (count != 0) return ::orva::num::NonZero<usize>{min(count, limit)};
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n == -1) return Err{::orva::io::Error::last_os_error()};
  if (n == 0)
    return Err{::orva::io::Error::from_static_message(::orva::io::messages::UNKNOWN_THREAD_COUNT)};
  return ::orva::num::NonZero<usize>{min(static_cast<usize>(n), limit)};
}

}  // namespace orva::sys::thread::unix::cgroups

namespace orva::sys::thread::unix {

::orva::io::Result<::orva::num::NonZero<usize>> available_parallelism() {
  return cgroups::available_parallelism_at("/");
}

}  // namespace orva::sys::thread::unix
