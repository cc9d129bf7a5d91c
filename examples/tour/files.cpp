// Files: open options, metadata with the ls-style mode, locks and reads that
// reserve for the whole file.
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/fmt/args.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/fmt/format.hpp>
#include <orva/fmt/num.hpp>
#include <orva/fs.hpp>
#include <orva/io/stdio.hpp>

// Takes one temporary file through its life, from exclusive creation to unlinking by name. The
// first handle serves most steps, so its lock and position carry over between them. Several calls
// are there to fail, and their errors are printed as results.
void tour_files() {
  using orva::io::stdio::_print;
  namespace fs = orva::fs;

  orva::path::PathBuf p = orva::env::temp_dir();
  // The process id keeps two runs at once from choosing the same name, which create_new would
  // refuse.
  orva::string::String name =
      orva::fmt::to_string<"orva-tour-{}.txt">(static_cast<orva::i32>(getpid()));
  p.push(orva::path::Path(name.as_str()));

  auto f = fs::OpenOptions().read(true).write(true).create_new(true).mode(0640).open(p.as_path());
  if (f.is_err()) {
    _print(ORVA_FORMAT_ARGS("could not create {}: {}\n", p.as_path(), f.error()));
    return;
  }
  fs::File& file = f.value();
  (void)file.write(orva::Bytes("hello, files\n", 13));
  _print(ORVA_FORMAT_ARGS("opened {:?}\n", file));
  auto again = fs::OpenOptions().write(true).create_new(true).open(p.as_path());
  _print(ORVA_FORMAT_ARGS("create_new again: {}\n", again.error()));
  auto nothing = fs::OpenOptions().create(true).open(p.as_path());
  _print(ORVA_FORMAT_ARGS("create without write: {}\n", nothing.error()));

  auto md = file.metadata();
  if (md.is_ok()) _print(ORVA_FORMAT_ARGS("{:#?}\n", md.value()));
  // Opened anew rather than through the first handle, so it is a separate holder that the first
  // one's lock can turn away.
  auto other = fs::File::open(p.as_path());
  (void)file.lock();
  auto busy = other.value().try_lock();
  if (busy.is_err()) _print(ORVA_FORMAT_ARGS("second handle: {}\n", busy.error()));
  (void)file.unlock();

  (void)file.rewind();
  orva::string::String text;
  auto n = file.read_to_string(text);
  if (n.is_ok()) _print(ORVA_FORMAT_ARGS("read back {} bytes: {:?}\n", n.value(), text));
  // 2^63 is one more than the largest signed 64-bit file offset, 2^63 - 1.
  _print(ORVA_FORMAT_ARGS("set_len(2^63): {}\n", file.set_len(orva::u64{1} << 63).error()));
  auto c = orva::ffi::CString::new_(p.as_path().as_bytes());
  if (c.is_ok()) ::unlink(reinterpret_cast<const char*>(c.value().as_c_str().as_ptr()));
}
