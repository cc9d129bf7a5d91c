// Edits on owned paths, and the queries that return new owned paths. Edits
// reserve exactly what they append.
#include <orva/fmt/args.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/path.hpp>

namespace orva::path {

namespace {

bool contains_separator(OsStr s) {
  Bytes b = s.as_encoded_bytes();
  return b.len > 0 && __builtin_memchr(b.ptr, '/', b.len) != nullptr;
}

ORVA_NORETURN ORVA_COLD void extension_has_separator(OsStr ext, const panic::Location& loc) {
  panicking::panic_fmt(ORVA_FORMAT_ARGS("extension cannot contain path separators: {:?}", ext),
                       loc);
}

// Offset of a sub-slice of `whole`.
usize end_offset(OsStr whole, OsStr part) {
  Bytes w = whole.as_encoded_bytes(), p = part.as_encoded_bytes();
  return static_cast<usize>(p.ptr - w.ptr) + p.len;
}

void append(OsString& buf, Bytes b) { buf.push(OsStr(b)); }

// An argument may point into the very buffer being edited
// (p.push(p.file_name())); growing the buffer would free it before it is
// read, so such an argument is copied out first.
struct Detached {
  OsString copy;
  Bytes bytes;
};
Detached detach(const OsString& buf, Bytes b) {
  const u8* lo = buf.as_slice().as_encoded_bytes().ptr;
  if (b.len == 0 || b.ptr < lo || b.ptr >= lo + buf.capacity()) return Detached{OsString(), b};
  OsString c = OsStr(b).to_owned();
  Bytes moved = c.as_slice().as_encoded_bytes();
  return Detached{std::move(c), moved};
}

}  // namespace

// Every cut of the buffer must fall on an OS-string boundary; split_at
// panics otherwise (cuts at a separator or after a name always pass).
static void truncate(OsString& s, usize len) {
  (void)s.as_slice().split_at(len);
  s.as_mut_vec().set_len(len);
}

void PathBuf::_push(Path path) {
  Detached d = detach(inner_, path.as_bytes());
  Bytes p = d.bytes;
  if (p.len > 0 && p[0] == '/') {
    inner_.clear();
  } else {
    usize n = inner_.len();
    bool need_sep = n > 0 && inner_.as_slice().as_encoded_bytes()[n - 1] != '/';
    if (need_sep) {
      inner_.reserve(p.len + 1);
      append(inner_, Bytes("/", 1));
    }
  }
  append(inner_, p);
}

bool PathBuf::pop() {
  auto parent = as_path().parent();
  if (!parent) return false;
  truncate(inner_, parent->len());
  return true;
}

void PathBuf::_set_file_name(OsStr name) {
  Detached d = detach(inner_, name.as_encoded_bytes());
  if (as_path().file_name()) (void)pop();
  _push(Path(OsStr(d.bytes)));
}

// A stem of "." or ".." with no extension after it would turn the file name
// into a reference to a directory ("..x" to ".", "a/..." to "a/..").
static bool leaves_dot_name(OsStr stem, OsStr ext) {
  if (!ext.is_empty()) return false;
  Bytes b = stem.as_encoded_bytes();
  return (b.len == 1 && b[0] == '.') || (b.len == 2 && b[0] == '.' && b[1] == '.');
}

bool PathBuf::_set_extension(OsStr ext_arg) {
  if (contains_separator(ext_arg)) extension_has_separator(ext_arg, ORVA_LOCATION());
  Detached d = detach(inner_, ext_arg.as_encoded_bytes());
  OsStr ext(d.bytes);
  auto stem = as_path().file_stem();
  if (!stem || leaves_dot_name(*stem, ext)) return false;
  truncate(inner_, end_offset(inner_.as_slice(), *stem));
  if (!ext.is_empty()) {
    inner_.reserve_exact(ext.len() + 1);
    append(inner_, Bytes(".", 1));
    append(inner_, ext.as_encoded_bytes());
  }
  return true;
}

bool PathBuf::_add_extension(OsStr ext_arg) {
  if (contains_separator(ext_arg)) extension_has_separator(ext_arg, ORVA_LOCATION());
  Detached d = detach(inner_, ext_arg.as_encoded_bytes());
  OsStr ext(d.bytes);
  auto name = as_path().file_name();
  if (!name) return false;
  if (ext.is_empty()) return true;
  truncate(inner_, end_offset(inner_.as_slice(), *name));
  inner_.reserve_exact(ext.len() + 1);
  append(inner_, Bytes(".", 1));
  append(inner_, ext.as_encoded_bytes());
  return true;
}

void PathBuf::push_trailing_sep() {
  if (len() > 0 && !has_trailing_sep()) append(inner_, Bytes("/", 1));
}

void PathBuf::pop_trailing_sep() {
  if (!has_trailing_sep()) return;
  Path p = as_path();
  // A path made only of separators keeps them.
  if (p.is_absolute() && !p.parent()) return;
  Bytes b = p.as_bytes();
  usize n = b.len;
  while (n > 0 && b[n - 1] == '/') --n;
  truncate(inner_, n);
}

PathBuf Path::_join(Path other) const {
  PathBuf buf = to_path_buf();
  buf._push(other);
  return buf;
}

PathBuf Path::_with_file_name(OsStr name) const {
  PathBuf buf = to_path_buf();
  buf._set_file_name(name);
  return buf;
}

// The same result as set_extension on a copy, built in one buffer of the
// final size: the copy stops at the end of the stem, so the old extension is
// never copied only to be cut again.
PathBuf Path::_with_extension(OsStr ext) const {
  if (contains_separator(ext)) extension_has_separator(ext, ORVA_LOCATION());
  auto old = extension();
  Bytes b = as_bytes();
  usize cap = old ? b.len + ext.len() - old->len() : b.len + ext.len() + 1;
  auto stem = file_stem();
  if (!stem || leaves_dot_name(*stem, ext)) {
    OsString s = OsString::with_capacity(cap < b.len ? b.len : cap);
    append(s, b);
    return PathBuf(std::move(s));
  }
  OsString s = OsString::with_capacity(cap);
  append(s, b.first(end_offset(as_os_str(), *stem)));
  if (!ext.is_empty()) {
    append(s, Bytes(".", 1));
    append(s, ext.as_encoded_bytes());
  }
  return PathBuf(std::move(s));
}

PathBuf Path::_with_added_extension(OsStr ext) const {
  PathBuf buf = to_path_buf();
  buf._add_extension(ext);
  return buf;
}

Result<PathBuf, NormalizeError> Path::normalize_lexically() const {
  Components c = components();
  PathBuf out;
  auto first = c.next();
  if (!first) return out;
  usize floor = 0;
  switch (first->kind()) {
    case Component::Kind::ParentDir:
      return Err{NormalizeError{}};
    case Component::Kind::RootDir:
    case Component::Kind::CurDir:
    case Component::Kind::Prefix:
      out.push(*first);
      floor = out.len();
      break;
    case Component::Kind::Normal:
      out.push(*first);
      break;
  }
  while (auto comp = c.next()) {
    switch (comp->kind()) {
      case Component::Kind::CurDir:
        break;
      case Component::Kind::ParentDir:
        if (out.len() == floor) return Err{NormalizeError{}};
        (void)out.pop();
        break;
      default:
        out.push(*comp);
        break;
    }
  }
  return out;
}

io::Result<PathBuf> absolute(Path path) { return sys::path::unix::absolute(path); }

}  // namespace orva::path
