// The reads of a whole file reserve for what is left of it before reading,
// so a file read into a fresh vector is usually one allocation, one read of
// its size and one 32-byte probe that finds the end.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/fs.hpp>
#include <orva/io/read.hpp>

namespace orva::fs {

Option<usize> buffer_capacity_required(const File& file) {
  auto attr = file.as_inner().file_attr();
  if (attr.is_err()) return None;
  auto pos = file.as_inner().tell();
  if (pos.is_err()) return None;
  u64 size = attr.value().size();
  return static_cast<usize>(size > pos.value() ? size - pos.value() : 0);
}

namespace {

io::Result<void> reserve_for(vec::Vec<u8>& buf, Option<usize> hint) {
  if (!hint) return {};
  if (buf.buf.try_reserve(buf.len(), *hint, vec::Vec<u8>::ELEM).is_err())
    return Err{io::Error::from_kind(io::ErrorKind::OutOfMemory)};
  return {};
}

// The file as a reader whose read_to_end carries the hint computed once by
// the caller, for the text protocol to drive.
struct HintedReader {
  const File* file;
  Option<usize> hint;

  io::Result<usize> read(MutBytes b) { return file->read(b); }
  io::Result<usize> read_to_end(vec::Vec<u8>& v) {
    return io::default_read_to_end(io::as_dyn_read(const_cast<File&>(*file)), v, hint);
  }
};

}  // namespace

io::Result<usize> File::read_to_end(vec::Vec<u8>& buf) const {
  Option<usize> hint = buffer_capacity_required(*this);
  auto r = reserve_for(buf, hint);
  if (r.is_err()) return Err{r.take_error()};
  return io::default_read_to_end(io::as_dyn_read(const_cast<File&>(*this)), buf, hint);
}

io::Result<usize> File::read_to_string(string::String& buf) const {
  Option<usize> hint = buffer_capacity_required(*this);
  auto r = reserve_for(buf.as_mut_vec(), hint);
  if (r.is_err()) return Err{r.take_error()};
  HintedReader reader{this, hint};
  return io::default_read_to_string(io::as_dyn_read(reader), buf);
}

io::Result<u64> File::stream_len() const {
  auto attr = inner_.file_attr();
  if (attr.is_err()) return Err{attr.take_error()};
  u64 size = attr.value().size();
  if (size != 0) return size;
  auto pos = inner_.tell();
  if (pos.is_err()) return Err{pos.take_error()};
  auto end = inner_.seek(io::SeekFrom::End(0));
  if (end.is_err()) return Err{end.take_error()};
  if (end.value() != pos.value()) {
    auto back = inner_.seek(io::SeekFrom::Start(pos.value()));
    if (back.is_err()) return Err{back.take_error()};
  }
  return end.value();
}

}  // namespace orva::fs

namespace orva::fmt {

Result Debug<fs::Permissions>::fmt(const fs::Permissions& p, Formatter& f) {
  return f.debug_tuple("Permissions").field(p.as_inner()).finish();
}

Result Debug<fs::Metadata>::fmt(const fs::Metadata& m, Formatter& f) {
  fs::FileType type = m.file_type();
  fs::Permissions perm = m.permissions();
  u64 len = m.len();
  auto b = f.debug_struct("Metadata");
  b.field("file_type", type).field("permissions", perm).field("len", len);
  auto modified = m.modified();
  if (modified.is_ok()) b.field("modified", modified.value());
  auto accessed = m.accessed();
  if (accessed.is_ok()) b.field("accessed", accessed.value());
  auto created = m.created();
  if (created.is_ok()) b.field("created", created.value());
  return b.finish_non_exhaustive();
}

}  // namespace orva::fmt
