// Turning an object path into a Mapping: which file holds the debug
// information (a build-id file, a debug-link file, or the object itself),
// its supplementary file and its DWARF package.
#include "hosted/backtrace/symbolize/mapping.hpp"

#include <atomic>
#include <new>

#include <orva/alloc.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::backtrace::symbolize {

namespace {

// Given the path of an object, looks for its separate debug file, first by build id and then by
// debug link, and falls back to the object's own sections. Whichever file is chosen is mapped and
// parsed, its section views are gathered, and a DWARF context is built over them for resolve to
// query. The views point into mapped pages or into the stash, so both are kept in the Mapping for
// as long as the context lives. Extra files, such as a package or a supplementary file, hand their
// mappings to the same stash. An extra file that is absent or unusable leaves its part out and
// does not fail the whole.
constexpr Str DEBUG_DIR = "/usr/lib/debug";

// 0: not yet checked; 1: /usr/lib/debug is a directory; 2: it is not.
std::atomic<u8> DEBUG_DIR_STATE{0};

path::Path path_of(Bytes b) { return path::Path::from_bytes(b); }

bool is_regular_file(path::Path p) {
  auto m = sys::fs::unix::stat(p);
  return m.is_ok() && m.value().file_type().is_file();
}

// Returns raw storage, so callers construct the Mapping in it with placement new. The layout must
// match the one drop frees with.
Mapping* allocate_mapping() {
  void* p = boxed::box_new_uninit(alloc::Layout{sizeof(Mapping), alignof(Mapping)});
  return static_cast<Mapping*>(p);
}

// The mask keeps the low four bits, so a caller passes the byte itself for its second digit: 0xab
// gives 'a' from v >> 4 and 'b' from v.
char hex_digit(u8 v) { return "0123456789abcdef"[v & 0xF]; }

}  // namespace

namespace elf {

// Threads that race on state 0 may each call stat; relaxed order is enough because the flag
// publishes no other data. A failed stat is remembered as "not a directory", so a directory
// created later goes unnoticed.
bool debug_path_exists() {
  u8 state = DEBUG_DIR_STATE.load(std::memory_order_relaxed);
  if (state == 0) {
    auto m = sys::fs::unix::stat(path::Path(DEBUG_DIR));
    state = m.is_ok() && m.value().file_type().is_dir() ? 1 : 2;
    DEBUG_DIR_STATE.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

Option<path::PathBuf> locate_build_id(Bytes id) {
  // The first byte names the subdirectory and the rest name the file, so a shorter id would leave
  // the file name empty.
  if (id.len < 2 || !debug_path_exists()) return None;
  constexpr Str PREFIX = "/usr/lib/debug/.build-id/";
  constexpr Str SUFFIX = ".debug";
  // The 1 is for the slash after the first byte: a 20-byte id needs 25 + 1 + 40 + 6 = 72 bytes.
  // Whether the file exists is left for the caller to find out when mapping it.
  vec::Vec<u8> s = vec::Vec<u8>::with_capacity(PREFIX.len + 1 + id.len * 2 + SUFFIX.len);
  s.extend_from_slice(Slice<const u8>(PREFIX.bytes().ptr, PREFIX.len));
  s.push(static_cast<u8>(hex_digit(id[0] >> 4)));
  s.push(static_cast<u8>(hex_digit(id[0])));
  s.push('/');
  for (usize i = 1; i < id.len; ++i) {
    s.push(static_cast<u8>(hex_digit(id[i] >> 4)));
    s.push(static_cast<u8>(hex_digit(id[i])));
  }
  s.extend_from_slice(Slice<const u8>(SUFFIX.bytes().ptr, SUFFIX.len));
  return path::PathBuf(ffi::OsString(static_cast<vec::Vec<u8>&&>(s)));
}

// For /usr/bin/foo with link foo.debug, tries /usr/bin/foo.debug, /usr/bin/.debug/foo.debug and
// /usr/lib/debug/usr/bin/foo.debug, and the first regular file wins. The path is canonicalized
// first, so a symlink is searched from the directory of its target.
Option<path::PathBuf> locate_debuglink(path::Path path, Bytes filename) {
  auto canon = sys::fs::unix::canonicalize(path);
  if (canon.is_err()) return None;
  const path::PathBuf& real = canon.value();
  auto parent = real.as_path().parent();
  if (!parent) return None;
  const path::Path dir = *parent;
  const path::Path file = path_of(filename);

  // Beside the object, unless the link names the object itself.
  path::PathBuf beside = dir.join(file);
  if (!(beside.as_path() == real.as_path()) && is_regular_file(beside.as_path())) return beside;

  path::PathBuf dotdebug = dir.join(path::Path(".debug"));
  dotdebug.push(file);
  if (is_regular_file(dotdebug.as_path())) return dotdebug;

  if (debug_path_exists()) {
    // "/usr/lib/debug" + the directory without its leading "/", then f.
    path::PathBuf global = path::PathBuf::from(path::Path(DEBUG_DIR));
    Bytes d = dir.as_bytes();
    usize skip = 0;
    while (skip < d.len && d[skip] == '/') ++skip;
    // An object directly under the root leaves nothing after the slashes, and the file is then
    // looked up in /usr/lib/debug itself.
    if (skip < d.len) global.push(path_of(d.from(skip)));
    global.push(file);
    if (is_regular_file(global.as_path())) return global;
  }
  return None;
}

}  // namespace elf

Option<dwarf::PackageSections> Mapping::load_dwarf_package(path::Path path, Stash& stash) {
  path::PathBuf dwp = path.to_path_buf();
  auto ext = path.extension();
  // The suffix is added to an existing extension, not put in its place: libx.so becomes
  // libx.so.dwp, while a plain app becomes app.dwp.
  if (ext) {
    ffi::OsString e = ext->to_owned();
    e.push_str(".dwp");
    dwp.set_extension(e.as_slice());
  } else {
    dwp.set_extension(ffi::OsStr(Bytes("dwp", 3)));
  }
  auto map = Mmap::map(dwp.as_path());
  if (!map) return None;
  auto obj = elf::Object::parse(map->bytes());
  if (!obj) return None;
  // The stash takes the mapping before any section is read, because the returned views must
  // outlive this function's locals.
  stash.cache_mmap(static_cast<Mmap&&>(*map));
  dwarf::PackageSections p{};
  dwarf::Sections& s = p.dwo;
  s.abbrev = obj->section(stash, ".debug_abbrev.dwo");
  s.info = obj->section(stash, ".debug_info.dwo");
  s.line = obj->section(stash, ".debug_line.dwo");
  s.loc = obj->section(stash, ".debug_loc.dwo");
  s.loclists = obj->section(stash, ".debug_loclists.dwo");
  s.rnglists = obj->section(stash, ".debug_rnglists.dwo");
  s.str = obj->section(stash, ".debug_str.dwo");
  s.str_offsets = obj->section(stash, ".debug_str_offsets.dwo");
  s.types = obj->section(stash, ".debug_types.dwo");
  p.cu_index = obj->section(stash, ".debug_cu_index");
  p.tu_index = obj->section(stash, ".debug_tu_index");
  return p;
}

// Absent sections come back empty, so an object without debug information still yields a usable
// set.
dwarf::Sections load_sections(const elf::Object& obj, Stash& stash) {
  dwarf::Sections s;
  s.abbrev = obj.section(stash, ".debug_abbrev");
  s.addr = obj.section(stash, ".debug_addr");
  s.aranges = obj.section(stash, ".debug_aranges");
  s.info = obj.section(stash, ".debug_info");
  s.line = obj.section(stash, ".debug_line");
  s.line_str = obj.section(stash, ".debug_line_str");
  s.loc = obj.section(stash, ".debug_loc");
  s.loclists = obj.section(stash, ".debug_loclists");
  s.ranges = obj.section(stash, ".debug_ranges");
  s.rnglists = obj.section(stash, ".debug_rnglists");
  s.str = obj.section(stash, ".debug_str");
  s.str_offsets = obj.section(stash, ".debug_str_offsets");
  s.types = obj.section(stash, ".debug_types");
  return s;
}

// Requires object_ to be set. The supplementary object's sections are also inflated into this
// mapping's stash, so its views do not depend on the caller's local object.
void Mapping::build_context(const elf::Object* sup, const dwarf::PackageSections* package) {
  const dwarf::Sections main = load_sections(*object_, stash_);
  dwarf::Sections sup_sections;
  if (sup) sup_sections = load_sections(*sup, stash_);
  cx_ = dwarf::new_context(main, sup ? &sup_sections : nullptr, package);
}

Mapping::~Mapping() {
  // The context holds views into the object, the stash and the mapping.
  if (cx_) dwarf::drop_context(cx_);
}

void Mapping::drop(Mapping* m) {
  if (!m) return;
  m->~Mapping();
  alloc::dealloc(m, alloc::Layout{sizeof(Mapping), alignof(Mapping)});
}

// map_ stays empty here, since the image is borrowed from the caller.
Mapping* Mapping::from_bytes(Bytes image) {
  auto obj = elf::Object::parse(image);
  if (!obj) return nullptr;
  Mapping* m = new (allocate_mapping()) Mapping();
  m->object_ = static_cast<elf::Object&&>(*obj);
  m->build_context(nullptr, nullptr);
  return m;
}

Mapping* Mapping::new_(path::Path path) {
  auto map = Mmap::map(path);
  if (!map) return nullptr;
  auto obj = elf::Object::parse(map->bytes());
  if (!obj) return nullptr;

  if (auto id = obj->build_id()) {
    if (auto candidate = elf::locate_build_id(*id)) {
      // The original path is passed along so that the package is sought beside the object, not
      // beside the debug file. A candidate that cannot be mapped or parsed falls through to the
      // next choice.
      if (Mapping* m = new_debug(path, candidate->as_path(), None)) return m;
    }
  }
  if (auto link = obj->gnu_debuglink()) {
    if (auto found = elf::locate_debuglink(path, link->file)) {
      if (Mapping* m = new_debug(path, found->as_path(), link->checksum)) return m;
    }
  }

  Mapping* m = new (allocate_mapping()) Mapping();
  m->map_ = static_cast<Mmap&&>(*map);
  m->object_ = static_cast<elf::Object&&>(*obj);
  auto package = load_dwarf_package(path, m->stash_);
  m->build_context(nullptr, package ? &*package : nullptr);
  return m;
}

Mapping* Mapping::new_debug(path::Path object_path, path::Path debug_path, Option<u32> checksum) {
  (void)checksum;
  auto map = Mmap::map(debug_path);
  if (!map) return nullptr;
  auto obj = elf::Object::parse(map->bytes());
  if (!obj) return nullptr;

  Mapping* m = new (allocate_mapping()) Mapping();
  m->map_ = static_cast<Mmap&&>(*map);
  m->object_ = static_cast<elf::Object&&>(*obj);

  // The supplementary file (made by dwz) holds what several debug files
  // share; it must be the very file the link names, checked by build id.
  Option<elf::Object> sup;
  if (auto alt = m->object_->gnu_debugaltlink()) {
    Option<path::PathBuf> where;
    path::Path name = path_of(alt->file);
    // An absolute name is used as it stands; a relative one is taken from the real directory of
    // the debug file. If neither gives a regular file, the build-id directory is tried.
    if (name.is_absolute()) {
      if (is_regular_file(name)) where = name.to_path_buf();
    } else if (auto canon = sys::fs::unix::canonicalize(debug_path); canon.is_ok()) {
      if (auto dir = canon.value().as_path().parent()) {
        path::PathBuf p = dir->join(name);
        if (is_regular_file(p.as_path())) where = static_cast<path::PathBuf&&>(p);
      }
    }
    if (!where) where = elf::locate_build_id(alt->build_id);
    if (where) {
      if (auto sup_map = Mmap::map(where->as_path())) {
        if (auto sup_obj = elf::Object::parse(sup_map->bytes())) {
          auto id = sup_obj->build_id();
          // Lengths are compared first so that memcmp stays within both ids. On a mismatch sup
          // remains empty and the context is built without it.
          if (id && id->len == alt->build_id.len &&
              __builtin_memcmp(id->ptr, alt->build_id.ptr, id->len) == 0) {
            m->stash_.cache_mmap(static_cast<Mmap&&>(*sup_map));
            sup = static_cast<elf::Object&&>(*sup_obj);
          }
        }
      }
    }
  }

  auto package = load_dwarf_package(object_path, m->stash_);
  m->build_context(sup ? &*sup : nullptr, package ? &*package : nullptr);
  return m;
}

// Returns the number of frames reported, with 0 meaning that neither the DWARF context nor the
// symbol table covers the address.
usize Mapping::resolve(u64 stated, FrameCallback callback, void* data) {
  usize n = 0;
  if (cx_) {
    struct State {
      const elf::Object* obj;
      u64 stated;
      FrameCallback cb;
      void* data;
    } st{&*object_, stated, callback, data};
    n = dwarf::find_frames(*cx_, stated, [&st](const dwarf::Frame& f) {
      ResolvedFrame r{f.name, f.file, f.line, f.column, false};
      // Debug information that places the address but names no function
      // (a line table without a subprogram) still gets a name.
      if (!r.name) r.name = st.obj->search_symtab(st.stated);
      st.cb(st.data, r);
    });
  }
  // Also reached when there is no context. The symbol table supplies just a name, so file, line
  // and column are None and the final flag is true, unlike for DWARF frames.
  if (n == 0) {
    if (auto name = object_->search_symtab(stated)) {
      callback(data, ResolvedFrame{name, None, None, None, true});
      n = 1;
    }
  }
  return n;
}

}  // namespace orva::backtrace::symbolize
