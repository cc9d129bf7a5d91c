// Queries on borrowed paths. Each builds a Components on the stack; most need
// a single step from the back.
#include <orva/path.hpp>

namespace orva::path {

namespace {

struct Split {
  Option<OsStr> before;
  Option<OsStr> after;
};

// file_stem / extension: split at the last "."; a name that is "..", has no
// ".", or whose only "." candidates are at position 0 keeps the whole name.
Split split_file_at_dot(OsStr file) {
  Bytes b = file.as_encoded_bytes();
  if (b.len == 2 && b[0] == '.' && b[1] == '.') return Split{file, None};
  usize i = b.len;
  while (i > 0 && b[i - 1] != '.') --i;
  if (i <= 1) return Split{file, None};  // no dot, or the dot is the first byte
  return Split{OsStr(b.first(i - 1)), OsStr(b.from(i))};
}

}  // namespace

Option<OsStr> Path::file_name() const {
  Components c = components();
  auto last = c.next_back();
  if (!last || last->kind() != Component::Kind::Normal) return None;
  return last->as_os_str();
}

Option<OsStr> Path::file_stem() const {
  auto name = file_name();
  if (!name) return None;
  return split_file_at_dot(*name).before;
}

Option<OsStr> Path::extension() const {
  auto name = file_name();
  if (!name) return None;
  return split_file_at_dot(*name).after;
}

Option<OsStr> Path::file_prefix() const {
  auto name = file_name();
  if (!name) return None;
  Bytes b = name->as_encoded_bytes();
  if (b.len == 2 && b[0] == '.' && b[1] == '.') return *name;
  for (usize i = 1; i < b.len; ++i)
    if (b[i] == '.') return OsStr(b.first(i));
  return *name;
}

Option<Path> Path::parent() const {
  Components c = components();
  auto last = c.next_back();
  if (!last) return None;
  switch (last->kind()) {
    case Component::Kind::Normal:
    case Component::Kind::CurDir:
    case Component::Kind::ParentDir:
      return c.as_path();
    default:
      return None;
  }
}

namespace {

// Walks both sequences from the front. True when `base` runs out while every
// pair matched; `rest` is then what remains of `self`.
bool strip_walk(Components& self, Components base) {
  for (;;) {
    Components before = self;
    auto b = base.next();
    if (!b) return true;
    auto s = self.next();
    if (!s || !(*s == *b)) {
      self = before;
      return false;
    }
  }
}

}  // namespace

bool Path::_starts_with(Path base) const {
  Components self = components();
  return strip_walk(self, base.components());
}

bool Path::_ends_with(Path child) const {
  Components self = components(), other = child.components();
  for (;;) {
    auto b = other.next_back();
    if (!b) return true;
    auto s = self.next_back();
    if (!s || !(*s == *b)) return false;
  }
}

Result<Path, StripPrefixError> Path::_strip_prefix(Path base) const {
  Components self = components();
  if (!strip_walk(self, base.components())) return Err{StripPrefixError{}};
  return self.as_path();
}

}  // namespace orva::path
