// Whole-file reads and writes in one call. A read takes the file's size as
// the exact capacity to allocate and as the size hint of the read loop (the
// file was just opened, so its size is what is left), which makes the usual
// read one allocation, one read of the size and one probe for the end.
#include <orva/fs.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>

namespace orva::fs {

namespace {

Option<usize> size_hint(const File& f) {
  auto a = f.as_inner().file_attr();
  if (a.is_err()) return None;
  return static_cast<usize>(a.value().size());
}

io::Error out_of_memory() { return io::Error::from_kind(io::ErrorKind::OutOfMemory); }

struct HintedFile {
  File* file;
  Option<usize> hint;

  io::Result<usize> read(MutBytes b) { return file->read(b); }
  io::Result<usize> read_to_end(vec::Vec<u8>& v) {
    return io::default_read_to_end(io::as_dyn_read(*file), v, hint);
  }
};

}  // namespace

io::Result<vec::Vec<u8>> read(Path path) {
  auto f = File::open(path);
  if (f.is_err()) return Err{f.take_error()};
  File& file = f.value();
  Option<usize> hint = size_hint(file);
  vec::Vec<u8> bytes;
  if (hint && bytes.buf.try_reserve_exact(0, *hint, vec::Vec<u8>::ELEM).is_err())
    return Err{out_of_memory()};
  auto r = io::default_read_to_end(io::as_dyn_read(file), bytes, hint);
  if (r.is_err()) return Err{r.take_error()};
  return bytes;
}

io::Result<string::String> read_to_string(Path path) {
  auto f = File::open(path);
  if (f.is_err()) return Err{f.take_error()};
  HintedFile reader{&f.value(), size_hint(f.value())};
  string::String text;
  if (reader.hint && text.try_reserve_exact(*reader.hint).is_err()) return Err{out_of_memory()};
  auto r = io::default_read_to_string(io::as_dyn_read(reader), text);
  if (r.is_err()) return Err{r.take_error()};
  return text;
}

io::Result<void> write(Path path, Bytes contents) {
  auto f = File::create(path);
  if (f.is_err()) return Err{f.take_error()};
  return io::as_dyn_write(f.value()).write_all(contents);
}

}  // namespace orva::fs
