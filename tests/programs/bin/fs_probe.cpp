// File operations seen from outside, run under the fault interposer: which
// calls statx gets (and when the process stops trying it), which file calls
// repeat after EINTR, and the debug form when /proc cannot be read.
//
//   fs_probe attrs PATH...   metadata of each path, compared with stat/lstat
//   fs_probe retry PATH      every open-file operation once; EINTR results
//   fs_probe debug PATH      the debug form of PATH opened read-only
//   fs_probe read PATH       read_to_end and read_to_string of PATH
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <orva/fs.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {

using orva::fs::File;

// Renders the display form by pointing a Formatter at a local sink that appends each piece to a
// std::string. The sink must outlive the Formatter, which writes through it.
std::string show_err(const orva::io::Error& e) {
  struct Sink {
    std::string s;
    orva::fmt::Result write_str(orva::Str t) {
      s.append(t.ptr, t.len);
      return orva::fmt::RESULT_OK;
    }
  } sink;
  orva::fmt::Formatter f(orva::fmt::Write::of(sink));
  (void)orva::fmt::Display<orva::io::Error>::fmt(e, f);
  return sink.s;
}

orva::path::Path as_path(const char* s) {
  return orva::path::Path::from_bytes(orva::Bytes(s, std::strlen(s)));
}

// True only if every compared field agrees. Size and block count are signed in struct stat64,
// hence the casts to the unsigned type used for the comparison.
bool same(const orva::fs::Metadata& m, const struct stat64& st) {
  return m.dev() == st.st_dev && m.ino() == st.st_ino && m.mode() == st.st_mode &&
         m.nlink() == st.st_nlink && m.uid() == st.st_uid && m.gid() == st.st_gid &&
         m.rdev() == st.st_rdev && m.len() == static_cast<orva::u64>(st.st_size) &&
         m.blocks() == static_cast<orva::u64>(st.st_blocks) && m.mtime() == st.st_mtim.tv_sec &&
         m.mtime_nsec() == st.st_mtim.tv_nsec && m.atime() == st.st_atim.tv_sec &&
         m.ctime_nsec() == st.st_ctim.tv_nsec;
}

// The creation time is reported apart from same() because struct stat64 has no field to check it
// against. Only its availability is printed, or the error text when there is none.
void created(const char* what, const orva::fs::Metadata& m) {
  auto c = m.created();
  if (c.is_ok())
    std::printf("%s created ok\n", what);
  else
    std::printf("%s created: %s\n", what, show_err(c.error()).c_str());
}

// Checks one path by three routes: following links, as the link itself, and through an open
// descriptor. Stdout is flushed before each marker goes to stderr, so that buffered results of one
// step cannot come out after the marker of the next.
void attrs(const char* path) {
  std::fflush(stdout);
  std::fprintf(stderr, "-- %s\n", path);
  struct stat64 st;
  auto m = orva::fs::metadata(as_path(path));
  // A path that fails here is not tried as a link or a file: a missing one gives the single line
  // "metadata err 2" (ENOENT).
  if (m.is_err()) {
    std::printf("metadata err %d\n", m.error().raw_os_error().value_or(-1));
    return;
  }
  // The && order matters: st is compared only after stat64 has returned 0 and so filled it. The
  // later comparisons reuse st under the same rule.
  std::printf("metadata %s\n",
              stat64(path, &st) == 0 && same(m.value(), st) ? "match" : "MISMATCH");
  created("metadata", m.value());
  std::fflush(stdout);
  std::fprintf(stderr, "-- link %s\n", path);
  auto l = orva::fs::symlink_metadata(as_path(path));
  std::printf("symlink_metadata %s\n",
              l.is_ok() && lstat64(path, &st) == 0 && same(l.value(), st) ? "match" : "MISMATCH");
  std::fflush(stdout);
  std::fprintf(stderr, "-- file %s\n", path);
  auto f = File::open(as_path(path));
  // A path that cannot be opened leaves its "-- file" marker on stderr with no result line on
  // stdout.
  if (f.is_err()) return;
  auto fm = f.value().metadata();
  std::printf("file %s\n",
              fm.is_ok() && fstat64(f.value().as_raw_fd(), &st) == 0 && same(fm.value(), st)
                  ? "match"
                  : "MISMATCH");
  std::fflush(stdout);
}

// Prints -1 when the error carries no OS code. An operation that hands an interruption back shows
// as "err 4" (EINTR).
void report(const char* what, const orva::io::Result<void>& r) {
  if (r.is_ok())
    std::printf("%s ok\n", what);
  else
    std::printf("%s err %d\n", what, r.error().raw_os_error().value_or(-1));
}

int retry(const char* path) {
  // No truncation is asked for, so an existing file keeps its contents until set_len(3) below.
  auto f = orva::fs::OpenOptions().read(true).write(true).create(true).open(as_path(path));
  if (f.is_err()) {
    std::printf("open err %d\n", f.error().raw_os_error().value_or(-1));
    return 1;
  }
  std::printf("open ok\n");
  File& file = f.value();
  report("set_len", file.set_len(3));
  report("sync_all", file.sync_all());
  report("sync_data", file.sync_data());
  report("set_permissions", file.set_permissions(orva::fs::Permissions::from_mode(0600)));
  // The mode differs from the one set through the descriptor, so the final line tells them apart:
  // 640 if this call took effect, 600 if only the earlier one did.
  report("path set_permissions",
         orva::fs::set_permissions(as_path(path), orva::fs::Permissions::from_mode(0640)));
  // The epoch gives a fixed value to look for: the final line prints mtime 0 once either of the
  // two calls has worked.
  report("set_modified", file.set_modified(orva::time::SystemTime::UNIX_EPOCH()));
  report("set_modified again", file.set_modified(orva::time::SystemTime::UNIX_EPOCH()));
  report("lock", file.lock());
  // On Linux a second lock through the same open file does not conflict with the first, so this
  // returns instead of waiting for itself.
  report("lock again", file.lock());
  // Contention is a separate outcome from an I/O failure, so io_error() is read only after
  // is_would_block() has been ruled out.
  auto t = file.try_lock();
  if (t.is_ok())
    std::printf("try_lock ok\n");
  else if (t.error().is_would_block())
    std::printf("try_lock would block\n");
  else
    std::printf("try_lock err %d\n", t.error().io_error().raw_os_error().value_or(-1));
  report("unlock", file.unlock());
  struct stat st;
  // Asks the kernel directly, so the summary does not depend on the library's own metadata code.
  // The mask drops the file type bits: 0100640 prints as 640.
  fstat(file.as_raw_fd(), &st);
  std::printf("size %lld mode %o mtime %lld\n", static_cast<long long>(st.st_size),
              st.st_mode & 07777, static_cast<long long>(st.st_mtim.tv_sec));
  return 0;
}

// The file stays open while its debug form is made, and the descriptor number is printed
// separately so that it can be matched against that text.
int debug(const char* path) {
  auto f = File::open(as_path(path));
  if (f.is_err()) return 1;
  struct Sink {
    std::string s;
    orva::fmt::Result write_str(orva::Str t) {
      s.append(t.ptr, t.len);
      return orva::fmt::RESULT_OK;
    }
  } sink;
  orva::fmt::Formatter fm(orva::fmt::Write::of(sink));
  (void)orva::fmt::Debug<File>::fmt(f.value(), fm);
  std::printf("%s\n", sink.s.c_str());
  std::printf("fd %d\n", f.value().as_raw_fd());
  return 0;
}

std::string show_debug(const orva::io::Error& e) {
  struct Sink {
    std::string s;
    orva::fmt::Result write_str(orva::Str t) {
      s.append(t.ptr, t.len);
      return orva::fmt::RESULT_OK;
    }
  } sink;
  orva::fmt::Formatter f(orva::fmt::Write::of(sink));
  (void)orva::fmt::Debug<orva::io::Error>::fmt(e, f);
  return sink.s;
}

// Both reads share one file offset. After a complete read_to_end the second read starts at the end
// of the file and reports 0 bytes; after a failed one it carries on from where that stopped. On
// error the length shows how much the buffer kept.
int read(const char* path) {
  auto f = File::open(as_path(path));
  if (f.is_err()) return 1;
  orva::vec::Vec<orva::u8> v;
  auto r = f.value().read_to_end(v);
  if (r.is_ok())
    std::printf("read_to_end ok %zu\n", r.value());
  else
    std::printf("read_to_end %s len %zu\n", show_debug(r.error()).c_str(), v.len());
  orva::string::String s;
  auto t = f.value().read_to_string(s);
  if (t.is_ok())
    std::printf("read_to_string ok %zu\n", t.value());
  else
    std::printf("read_to_string %s len %zu\n", show_debug(t.error()).c_str(), s.len());
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  // Each mode needs at least one path after its name. Mismatches and failed operations appear in
  // the output, not in the exit code.
  if (ARG_COUNT < 3) return 2;
  auto arg = [](orva::isize i) { return reinterpret_cast<const char*>(ARG_VALUES[i]); };
  const char* mode = arg(1);
  if (std::strcmp(mode, "attrs") == 0) {
    for (orva::isize i = 2; i < ARG_COUNT; ++i) attrs(arg(i));
    return 0;
  }
  if (std::strcmp(mode, "retry") == 0) return retry(arg(2));
  if (std::strcmp(mode, "debug") == 0) return debug(arg(2));
  if (std::strcmp(mode, "read") == 0) return read(arg(2));
  return 2;
}

ZELK_MAIN()
