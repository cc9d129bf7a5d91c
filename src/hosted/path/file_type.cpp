// The file type tests of paths. They ask the kernel directly with stat64 and
// lstat64; any failure, an interior NUL included, counts as "no".
#include <sys/stat.h>

#include <orva/path.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

namespace orva::path {

namespace {

enum class Follow : u8 { Yes, No };

Option<mode_t> file_mode(Path p, Follow follow) {
  struct stat64 st;
  auto r = sys::helpers::small_c_string::run_path_with_cstr(p.as_bytes(), [&](const ffi::CStr& c) -> io::Result<void> {
    const char* s = reinterpret_cast<const char*>(c.as_ptr());
    int rc = follow == Follow::Yes ? ::stat64(s, &st) : ::lstat64(s, &st);
    if (rc == -1) return Err{io::Error::last_os_error()};
    return {};
  });
  if (r.is_err()) return None;
  return st.st_mode;
}

}  // namespace

bool Path::is_file() const {
  auto m = file_mode(*this, Follow::Yes);
  return m && S_ISREG(*m);
}

bool Path::is_dir() const {
  auto m = file_mode(*this, Follow::Yes);
  return m && S_ISDIR(*m);
}

bool Path::is_symlink() const {
  auto m = file_mode(*this, Follow::No);
  return m && S_ISLNK(*m);
}

}  // namespace orva::path
