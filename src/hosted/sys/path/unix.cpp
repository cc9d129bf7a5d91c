// Making a path absolute without resolving anything: the current directory
// is prefixed to relative paths, and "." and ".." pieces stay as they are.
#include <orva/env.hpp>
#include <orva/path.hpp>

namespace orva::sys::path::unix {

using orva::path::Component;
using orva::path::Path;
using orva::path::PathBuf;

orva::io::Result<PathBuf> absolute(Path path) {
  Path rest = path;
  auto stripped = path._strip_prefix(Path("."));
  if (stripped.is_ok()) rest = stripped.value();
  orva::path::Components comps = rest.components();

  PathBuf out;
  Bytes b = path.as_bytes();
  if (path.is_absolute()) {
    // POSIX leaves a leading "//" implementation-defined, so it is kept;
    // three or more mean "/".
    if (b.len >= 2 && b[1] == '/' && !(b.len >= 3 && b[2] == '/')) {
      out.push(Path("//"));
      (void)comps.next();
    }
  } else {
    auto cwd = orva::env::current_dir();
    if (cwd.is_err()) return Err{cwd.take_error()};
    out = cwd.take_value();
  }
  while (auto c = comps.next()) out.push(*c);
  if (b.len > 0 && b[b.len - 1] == '/') out.push(Path(""));
  return out;
}

}  // namespace orva::sys::path::unix
