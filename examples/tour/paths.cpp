// Paths and the process environment.
#include <orva/env.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/path.hpp>

// Works on paths first as pure text, splitting, comparing and editing them without touching the
// disk, and then asks the process for its directories, arguments and variables. Lookups that can
// fail are tested before their values are printed.
void tour_paths() {
  using orva::io::stdio::_print;
  using orva::path::Path;
  using orva::path::PathBuf;

  Path p("/usr//lib/./libfoo.so.1/");
  _print(ORVA_FORMAT_ARGS("path {:?}: {:?}\n", p, p.components()));
  auto name = p.file_name();
  auto ext = p.extension();
  auto parent = p.parent();
  _print(ORVA_FORMAT_ARGS("  file name {:?}, extension {:?}, parent {}\n", *name, *ext, *parent));
  // Both tests go by whole components: repeated slashes, the dot and the trailing slash do not
  // count, and /usr/l is no prefix because l is not lib.
  _print(ORVA_FORMAT_ARGS("  equal to /usr/lib/libfoo.so.1: {}; starts with /usr/l: {}\n",
                          p == Path("/usr/lib/libfoo.so.1"), p.starts_with(Path("/usr/l"))));

  PathBuf b = PathBuf::from(Path("src/main.zk"));
  b.set_extension(orva::ffi::OsStr::from_str("o"));
  // Pushing only appends, giving src/main.o/../out; normalising then cancels main.o against the
  // two dots and leaves src/out.
  b.push(Path("../out"));
  auto norm = b.as_path().normalize_lexically();
  _print(ORVA_FORMAT_ARGS("edited {}, normalised {}\n", b.as_path(), norm.value()));

  auto cwd = orva::env::current_dir();
  auto exe = orva::env::current_exe();
  if (cwd.is_ok()) _print(ORVA_FORMAT_ARGS("current directory {}\n", cwd.value().as_path()));
  if (exe.is_ok()) _print(ORVA_FORMAT_ARGS("executable {}\n", exe.value().as_path()));
  _print(ORVA_FORMAT_ARGS("arguments {:?}\n", orva::env::args_os()));
  _print(ORVA_FORMAT_ARGS("temporary directory {}\n", orva::env::temp_dir().as_path()));
  auto path_var = orva::env::var_os("PATH");
  if (path_var) {
    _print(ORVA_FORMAT_ARGS("search path:"));
    // The iterator works on a slice of path_var, which stays alive until the loop ends.
    auto it = orva::env::split_paths(path_var->as_slice());
    while (auto dir = it.next()) _print(ORVA_FORMAT_ARGS(" {}", dir->as_path()));
    _print(ORVA_FORMAT_ARGS("\n"));
  }
  auto missing = orva::env::var("ORVA_TOUR_SURELY_UNSET");
  if (missing.is_err()) _print(ORVA_FORMAT_ARGS("ORVA_TOUR_SURELY_UNSET: {}\n", missing.error()));
}
