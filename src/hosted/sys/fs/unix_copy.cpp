// Copying one file to another: the source's attributes are read once and
// handed to the kernel copy with the descriptor, so the copy decides
// between copy_file_range, sendfile and the read loop without asking again.
#include <orva/io/error.hpp>
#include <orva/sys/fs/unix/ops.hpp>
#include <orva/sys/kernel_copy.hpp>

namespace orva::sys::fs::unix {

using orva::io::Error;

orva::io::Result<u64> copy(orva::path::Path from, orva::path::Path to) {
  OpenOptions ro;
  ro.read(true);
  auto reader = File::open(from, ro);
  if (reader.is_err()) return Err{reader.take_error()};
  auto rattr = reader.value().file_attr();
  if (rattr.is_err()) return Err{rattr.take_error()};
  // The open followed links, so a link to a regular file is a regular file.
  if (!rattr.value().file_type().is_file())
    return Err{Error::from_static_message(orva::io::messages::COPY_SOURCE_NOT_FILE)};
  FilePermissions perm = rattr.value().perm();

  // Not truncated at the open: `to` may be `from` itself under another name
  // (the same path, a hard link, a symbolic link), and truncating it would
  // destroy the only copy of the contents before a byte was read.
  OpenOptions wo;
  wo.write(true);
  wo.create(true);
  wo.mode(perm.mode());
  auto writer = File::open(to, wo);
  if (writer.is_err()) return Err{writer.take_error()};
  auto wattr = writer.value().file_attr();
  if (wattr.is_err()) return Err{wattr.take_error()};
  const Stat64& rs = rattr.value().stat;
  const Stat64& ws = wattr.value().stat;
  if (rs.st_dev == ws.st_dev && rs.st_ino == ws.st_ino)
    return Err{Error::from_static_message(orva::io::messages::COPY_SAME_FILE)};
  // Only regular files have contents to cut (O_TRUNC leaves FIFOs and
  // devices alone too), and a file just created has none. An existing file
  // keeps its mode through O_CREAT; give it the source's. FIFOs and devices
  // keep theirs.
  if (wattr.value().file_type().is_file()) {
    if (wattr.value().size() != 0) {
      auto t = writer.value().truncate(0);
      if (t.is_err()) return Err{t.take_error()};
      wattr.value().stat.st_size = 0;  // the cached attributes stay true
    }
    auto r = writer.value().set_permissions(perm);
    if (r.is_err()) return Err{r.take_error()};
  }

  kernel_copy::CachedFileMetadata src{reader.take_value(), rattr.value()};
  kernel_copy::CachedFileMetadata dst{writer.take_value(), wattr.value()};
  return kernel_copy::copy(src, dst);
}

}  // namespace orva::sys::fs::unix
