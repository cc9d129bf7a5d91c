// Directory operations seen from outside, run under the fault interposer
// (which can trace mkdir and fstatat64, hide the type byte of entries, and
// make readdir64 or closedir fail):
//
//   dir_probe types DIR       each entry's name and file type, sorted
//   dir_probe list DIR        each entry's name, or the error, in order
//   dir_probe drop DIR        lists one entry, then drops the listing
//   dir_probe mkdir-all PATH  create_dir_all and its result
//   dir_probe rm-all PATH     remove_dir_all and its result
//   dir_probe readlink PATH   read_link and the length of the target
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <orva/fs.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {

orva::path::Path as_path(const char* s) {
  return orva::path::Path::from_bytes(orva::Bytes(s, std::strlen(s)));
}

std::string name_of(const orva::fs::DirEntry& e) {
  orva::Bytes b = e.file_name_ref().as_encoded_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

const char* type_name(const orva::fs::FileType& t) {
  if (t.is_dir()) return "dir";
  if (t.is_file()) return "file";
  if (t.is_symlink()) return "symlink";
  if (t.is_fifo()) return "fifo";
  if (t.is_socket()) return "socket";
  return "other";
}

int err_code(const orva::io::Error& e) { return e.raw_os_error().value_or(-1); }

void result(const char* what, const orva::io::Result<void>& r) {
  if (r.is_ok())
    std::printf("%s ok\n", what);
  else
    std::printf("%s err %d\n", what, err_code(r.error()));
}

int types(const char* dir) {
  auto rd = orva::fs::read_dir(as_path(dir));
  if (rd.is_err()) return 3;
  std::vector<std::string> lines;
  while (auto e = rd.value().next()) {
    if (e->is_err()) return 4;
    auto t = e->value().file_type();
    lines.push_back(name_of(e->value()) + " " + (t.is_ok() ? type_name(t.value()) : "error"));
  }
  std::sort(lines.begin(), lines.end());
  std::fflush(stderr);
  for (auto& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

int list(const char* dir) {
  auto rd = orva::fs::read_dir(as_path(dir));
  if (rd.is_err()) return 3;
  int n = 0;
  while (auto e = rd.value().next()) {
    if (e->is_err())
      std::printf("err %d\n", err_code(e->error()));
    else
      std::printf("entry %d\n", n++);
  }
  std::printf("end\n");
  // Over means over: no second error.
  std::printf("%s\n", rd.value().next().is_some() ? "more" : "still end");
  return 0;
}

int drop(const char* dir) {
  {
    auto rd = orva::fs::read_dir(as_path(dir));
    if (rd.is_err()) return 3;
    orva::fs::ReadDir listing = rd.take_value();
    (void)listing.next();
    std::printf("dropping\n");
    std::fflush(stdout);
  }
  std::printf("dropped\n");
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  if (ARG_COUNT < 3) return 2;
  auto arg = [](orva::isize i) { return reinterpret_cast<const char*>(ARG_VALUES[i]); };
  const char* mode = arg(1);
  if (std::strcmp(mode, "types") == 0) return types(arg(2));
  if (std::strcmp(mode, "list") == 0) return list(arg(2));
  if (std::strcmp(mode, "drop") == 0) return drop(arg(2));
  if (std::strcmp(mode, "mkdir-all") == 0) {
    auto r = orva::fs::create_dir_all(as_path(arg(2)));
    std::fflush(stderr);
    result("create_dir_all", r);
    return 0;
  }
  if (std::strcmp(mode, "readlink") == 0) {
    auto r = orva::fs::read_link(as_path(arg(2)));
    std::fflush(stderr);
    if (r.is_ok())
      std::printf("read_link %zu\n", r.value().as_path().as_bytes().len);
    else
      std::printf("read_link err %d\n", err_code(r.error()));
    return 0;
  }
  if (std::strcmp(mode, "rm-all") == 0) {
    auto r = orva::fs::remove_dir_all(as_path(arg(2)));
    result("remove_dir_all", r);
    return 0;
  }
  return 2;
}

ZELK_MAIN()
