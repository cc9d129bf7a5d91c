// The file type tests of paths: the file system's metadata queries, with any
// failure (an interior NUL included) counting as "no".
#include <orva/fs.hpp>
#include <orva/path.hpp>

namespace orva::path {

bool Path::is_file() const {
  auto m = fs::metadata(*this);
  return m.is_ok() && m.value().is_file();
}

bool Path::is_dir() const {
  auto m = fs::metadata(*this);
  return m.is_ok() && m.value().is_dir();
}

bool Path::is_symlink() const {
  auto m = fs::symlink_metadata(*this);
  return m.is_ok() && m.value().file_type().is_symlink();
}

}  // namespace orva::path
