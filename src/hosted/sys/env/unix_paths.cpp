// The current directory, the executable's path and the home and temporary
// directories.
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/sys/helpers/small_c_string.hpp>
#include <orva/vec.hpp>

namespace orva::sys::paths::unix {

using orva::path::Path;
using orva::path::PathBuf;

namespace {

// Doubles the capacity by the amortised growth rule.
void grow(vec::Vec<u8>& buf) { buf.reserve(buf.capacity() + 1); }

PathBuf into_path(vec::Vec<u8>&& buf, usize len) {
  buf.set_len(len);
  if (buf.capacity() > len) buf.buf.shrink_to_fit(len, vec::Vec<u8>::ELEM);
  return PathBuf(ffi::OsString(std::move(buf)));
}

// The target of a symbolic link. A count equal to the capacity may be a
// truncated target, so the buffer grows until the count falls short of it.
orva::io::Result<PathBuf> read_link(Path p) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [](const ffi::CStr& c) -> orva::io::Result<PathBuf> {
        auto buf = vec::Vec<u8>::with_capacity(256);
        for (;;) {
          ssize_t n = ::readlink(c.as_ptr(), reinterpret_cast<char*>(buf.data()), buf.capacity());
          if (n == -1) return Err{orva::io::Error::last_os_error()};
          if (static_cast<usize>(n) < buf.capacity())
            return into_path(std::move(buf), static_cast<usize>(n));
          grow(buf);
        }
      });
}

}  // namespace

orva::io::Result<PathBuf> getcwd() {
  auto buf = vec::Vec<u8>::with_capacity(512);
  for (;;) {
    if (::getcwd(reinterpret_cast<char*>(buf.data()), buf.capacity()) != nullptr)
      return into_path(std::move(buf), ::strlen(reinterpret_cast<const char*>(buf.data())));
    auto e = orva::io::Error::last_os_error();
    if (e.raw_os_error() != Option<i32>(ERANGE)) return Err{std::move(e)};
    grow(buf);
  }
}

orva::io::Result<void> chdir(Path p) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [](const ffi::CStr& c) -> orva::io::Result<void> {
        if (::chdir(c.as_ptr()) == -1) return Err{orva::io::Error::last_os_error()};
        return {};
      });
}

orva::io::Result<PathBuf> current_exe() {
  auto r = read_link(Path("/proc/self/exe"));
  if (r.is_err() && r.error().kind() == orva::io::ErrorKind::NotFound)
    return Err{orva::io::Error::from_static_message(orva::io::messages::NO_PROC_SELF_EXE)};
  return r;
}

namespace {

// One attempt with the size the C library suggests; a record that does not
// fit counts as no entry.
Option<PathBuf> home_from_passwd() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  usize size = suggested < 0 ? 512 : static_cast<usize>(suggested);
  auto buf = vec::Vec<u8>::with_capacity(size);
  struct passwd record;
  struct passwd* result = nullptr;
  int rc = ::getpwuid_r(::getuid(), &record, reinterpret_cast<char*>(buf.data()), buf.capacity(),
                        &result);
  if (rc != 0 || result == nullptr || record.pw_dir == nullptr) return None;
  return PathBuf(ffi::OsStr(Bytes(record.pw_dir, ::strlen(record.pw_dir))).to_owned());
}

}  // namespace

Option<PathBuf> home_dir() {
  auto home = orva::env::var_os(Str("HOME"));
  if (home && !home->is_empty()) return PathBuf(home.take());
  return home_from_passwd();
}

PathBuf temp_dir() {
  auto dir = orva::env::var_os(Str("TMPDIR"));
  if (dir) return PathBuf(dir.take());
  return PathBuf::from(Path("/tmp"));
}

}  // namespace orva::sys::paths::unix
