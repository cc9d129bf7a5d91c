// Directories, copies and random keys: a tree made in one call, listed,
// copied with its permissions, streamed through a pipe inside the kernel,
// and removed without ever following the link planted in it.
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/format.hpp>
#include <orva/fmt/num.hpp>
#include <orva/fs.hpp>
#include <orva/hash/random.hpp>
#include <orva/io/copy.hpp>
#include <orva/io/pipe.hpp>
#include <orva/io/stdio.hpp>

void tour_directories() {
  using orva::io::stdio::_print;
  namespace fs = orva::fs;
  using orva::path::Path;
  using orva::path::PathBuf;

  PathBuf root = orva::env::temp_dir();
  orva::string::String name =
      orva::fmt::to_string<"orva-tour-dir-{}">(static_cast<orva::i32>(getpid()));
  root.push(Path(name.as_str()));
  PathBuf deep = root.as_path().join(Path("a/b/c"));
  if (fs::create_dir_all(deep.as_path()).is_err()) return;
  PathBuf notes = root.as_path().join(Path("a/notes.txt"));
  (void)fs::write(notes.as_path(), orva::Bytes("tour::main was here\n", 20));
  (void)fs::set_permissions(notes.as_path(), fs::Permissions::from_mode(0640));

  // A link to a directory outside the tree: removal must leave its target.
  PathBuf outside = orva::env::temp_dir();
  (void)fs::symlink(outside.as_path(), root.as_path().join(Path("a/outside")).as_path());

  PathBuf copy = root.as_path().join(Path("a/b/notes.copy"));
  auto n = fs::copy(notes.as_path(), copy.as_path());
  if (n.is_ok()) {
    auto md = fs::metadata(copy.as_path());
    _print(ORVA_FORMAT_ARGS("copied {} bytes, permissions {:?}\n", n.value(),
                            md.value().permissions()));
  }
  // Onto itself (here through a hard link) a copy would only destroy the
  // contents: it is refused, and the file stays as it was.
  PathBuf twin = root.as_path().join(Path("a/notes.link"));
  if (fs::hard_link(notes.as_path(), twin.as_path()).is_ok()) {
    auto self = fs::copy(notes.as_path(), twin.as_path());
    if (self.is_err()) _print(ORVA_FORMAT_ARGS("copy onto itself: {}\n", self.error()));
  }

  auto listing = fs::read_dir(root.as_path().join(Path("a")).as_path());
  if (listing.is_ok())
    while (auto e = listing.value().next()) {
      if (e->is_err()) break;
      auto t = e->value().file_type();
      _print(ORVA_FORMAT_ARGS("  {:?} dir={} link={}\n", e->value().file_name_ref(),
                              t.value().is_dir(), t.value().is_symlink()));
    }

  // A file into a pipe and back out: io::copy picks the kernel routine.
  auto p = orva::io::pipe();
  if (p.is_ok()) {
    auto src = fs::File::open(notes.as_path());
    auto moved = orva::io::copy(src.value(), p.value().second);
    { auto closing = std::move(p.value().second); }
    orva::vec::Vec<orva::u8> back;
    (void)p.value().first.read_to_end(back);
    _print(ORVA_FORMAT_ARGS("through a pipe: {} bytes, {} read back\n", moved.value(), back.len()));
  }

  auto canon = fs::canonicalize(root.as_path().join(Path("a/b/c/../../b")).as_path());
  if (canon.is_ok()) _print(ORVA_FORMAT_ARGS("canonical: {}\n", canon.value().as_path().display()));
  auto nowhere = fs::exists(root.as_path().join(Path("a/outside/../../nowhere")).as_path());
  _print(ORVA_FORMAT_ARGS("exists(nowhere) = {}\n", nowhere.value()));

  auto gone = fs::remove_dir_all(root.as_path());
  _print(ORVA_FORMAT_ARGS("remove_dir_all: {}, outside still there: {}\n", gone.is_ok(),
                          fs::exists(outside.as_path()).value()));

  orva::hash::RandomState a = orva::hash::RandomState::new_();
  orva::hash::RandomState b = orva::hash::RandomState::new_();
  _print(ORVA_FORMAT_ARGS("{:?}, next state differs: {}\n", a, a.k0() != b.k0()));
}
