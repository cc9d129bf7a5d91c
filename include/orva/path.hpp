// Paths: OS strings with Linux path semantics. "/" is the only separator,
// there are no drive or share prefixes, and a path is absolute exactly when
// it begins with "/". Every query and edit is defined through `Components`,
// which splits a path while skipping repeated separators and interior "."
// pieces, so a/b, a//b and a/./b mean the same path.
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/error.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/path/unix.hpp>

namespace orva::path {

using ffi::OsStr;
using ffi::OsString;

class Path;
class PathBuf;

inline constexpr char MAIN_SEPARATOR = '/';
inline constexpr Str MAIN_SEPARATOR_STR = "/";
constexpr bool is_separator(char32_t c) { return c == '/'; }

// The prefix kinds of the other platform family. Parsing never yields them
// here; they exist so that `Component` has its full shape.
enum class PrefixKind : u8 {
  Verbatim = 0,
  VerbatimUNC = 1,
  VerbatimDisk = 2,
  DeviceNS = 3,
  UNC = 4,
  Disk = 5
};
struct Prefix {
  PrefixKind kind;
  u8 disk;       // VerbatimDisk, Disk
  OsStr first;   // Verbatim, DeviceNS, and the server of VerbatimUNC, UNC
  OsStr second;  // the share of VerbatimUNC, UNC
};
struct PrefixComponent {
  OsStr raw;
  Prefix parsed;
};

// One piece of a path. The kind order is the comparison order.
class Component {
 public:
  enum class Kind : u8 { Prefix = 0, RootDir = 1, CurDir = 2, ParentDir = 3, Normal = 4 };

  static Component root_dir() { return Component(Kind::RootDir, OsStr(Bytes("/", 1))); }
  static Component cur_dir() { return Component(Kind::CurDir, OsStr(Bytes(".", 1))); }
  static Component parent_dir() { return Component(Kind::ParentDir, OsStr(Bytes("..", 2))); }
  // A name: non-empty, no separator, neither "." nor "..".
  static constexpr Component normal(OsStr name) { return Component(Kind::Normal, name); }
  static constexpr Component prefix(PrefixComponent p) {
    Component c(Kind::Prefix, p.raw);
    c.parsed_ = p.parsed;
    return c;
  }

  constexpr Kind kind() const { return kind_; }
  // "/", ".", "..", the name, or the prefix's raw text.
  constexpr OsStr as_os_str() const { return text_; }
  inline Path as_path() const;
  // Only for Kind::Prefix.
  PrefixComponent as_prefix() const { return PrefixComponent{text_, parsed_}; }

  // Kinds first; two names by their bytes, a shorter common prefix first.
  ORVA_EXPORT static int compare(const Component& a, const Component& b);
  friend bool operator==(const Component& a, const Component& b) { return compare(a, b) == 0; }

 private:
  constexpr Component(Kind k, OsStr t) : kind_(k), text_(t), parsed_{} {}
  Kind kind_;
  OsStr text_;
  Prefix parsed_;
};

// The two cursors of `Components` move through these states in order from
// the front and in reverse from the back.
enum class State : u8 { BeforePrefix = 0, BeforeRoot = 1, InBody = 2, Finished = 3 };

// The components of a path, from either end. `path` is what neither end has
// consumed yet; the root and a leading "." count as components only while
// the front has not passed them.
class Components {
 public:
  Bytes path;
  bool has_prefix;  // never set on Linux
  bool starts_with_separator;
  State head_state;
  State tail_state;

  explicit Components(Bytes p)
      : path(p),
        has_prefix(false),
        starts_with_separator(p.len > 0 && p[0] == '/'),
        head_state(State::BeforeRoot),
        tail_state(State::InBody) {}

  ORVA_EXPORT Option<Component> next();
  ORVA_EXPORT Option<Component> next_back();
  // The path the remaining components spell, without empty or "." pieces at
  // the ends that have started consuming.
  ORVA_EXPORT Path as_path() const;

  bool finished() const {
    return head_state == State::Finished || tail_state == State::Finished ||
           head_state > tail_state;
  }
  // Range-for support over next().
  struct Sentinel {};
  struct Cursor {
    Components* c;
    Option<Component> cur;
    const Component& operator*() const { return *cur; }
    Cursor& operator++() {
      cur = c->next();
      return *this;
    }
    bool operator!=(Sentinel) const { return cur.is_some(); }
  };
  Cursor begin() { return Cursor{this, next()}; }
  Sentinel end() { return {}; }
};

// The components as OS strings.
class Iter {
 public:
  Components inner;
  explicit Iter(Components c) : inner(c) {}
  Option<OsStr> next() {
    auto c = inner.next();
    if (!c) return None;
    return c->as_os_str();
  }
  Option<OsStr> next_back() {
    auto c = inner.next_back();
    if (!c) return None;
    return c->as_os_str();
  }
  inline Path as_path() const;
};

struct StripPrefixError {
  friend constexpr bool operator==(StripPrefixError, StripPrefixError) { return true; }
};
struct NormalizeError {
  friend constexpr bool operator==(NormalizeError, NormalizeError) { return true; }
};

// Renders a path lossily for display; its debug form is the path's.
struct Display {
  OsStr inner;
};

// The total order of paths: raw bytes first, components from the first one
// that differs. Negative, zero or positive.
ORVA_EXPORT int compare_components(Components left, Components right);

class Path {
 public:
  constexpr Path() = default;
  constexpr explicit Path(OsStr s) : inner_(s) {}
  Path(Str s) : inner_(Bytes(reinterpret_cast<const u8*>(s.ptr), s.len)) {}
  template <usize N>
  Path(const char (&lit)[N]) : Path(Str(lit)) {}
  static constexpr Path new_(OsStr s) { return Path(s); }
  static constexpr Path from_bytes(Bytes b) { return Path(OsStr(b)); }

  constexpr OsStr as_os_str() const { return inner_; }
  constexpr Bytes as_bytes() const { return inner_.as_encoded_bytes(); }
  constexpr usize len() const { return inner_.len(); }
  constexpr bool is_empty() const { return inner_.is_empty(); }
  Option<Str> to_str() const { return inner_.to_str(); }
  borrow::Cow<Str> to_string_lossy() const { return inner_.to_string_lossy(); }
  inline PathBuf to_path_buf() const;

  Components components() const { return Components(as_bytes()); }
  Iter iter() const { return Iter(components()); }
  Display display() const { return Display{inner_}; }

  bool is_absolute() const { return has_root(); }
  bool is_relative() const { return !is_absolute(); }
  bool has_root() const { return len() > 0 && as_bytes()[0] == '/'; }

  // The last component if it is a name.
  ORVA_EXPORT Option<OsStr> file_name() const;
  ORVA_EXPORT Option<OsStr> file_stem() const;
  ORVA_EXPORT Option<OsStr> extension() const;
  ORVA_EXPORT Option<OsStr> file_prefix() const;
  // What remains after the last component when that is a name, "." or "..";
  // none for a root or an empty path.
  ORVA_EXPORT Option<Path> parent() const;

  ORVA_EXPORT bool _starts_with(Path base) const;
  ORVA_EXPORT bool _ends_with(Path child) const;
  ORVA_EXPORT Result<Path, StripPrefixError> _strip_prefix(Path base) const;
  ORVA_EXPORT PathBuf _join(Path other) const;
  ORVA_EXPORT PathBuf _with_file_name(OsStr name) const;
  ORVA_EXPORT PathBuf _with_extension(OsStr ext) const;
  ORVA_EXPORT PathBuf _with_added_extension(OsStr ext) const;
  bool starts_with(Path base) const { return _starts_with(base); }
  bool ends_with(Path child) const { return _ends_with(child); }
  Result<Path, StripPrefixError> strip_prefix(Path base) const { return _strip_prefix(base); }
  inline PathBuf join(Path other) const;
  inline PathBuf with_file_name(OsStr name) const;
  inline PathBuf with_extension(OsStr ext) const;
  inline PathBuf with_added_extension(OsStr ext) const;

  // Removes "." pieces and resolves ".." against the preceding names, never
  // above the start; no file system access.
  ORVA_EXPORT Result<PathBuf, NormalizeError> normalize_lexically() const;

  // File type tests that follow links (is_file, is_dir) or not
  // (is_symlink); any error counts as false.
  ORVA_EXPORT bool is_file() const;
  ORVA_EXPORT bool is_dir() const;
  ORVA_EXPORT bool is_symlink() const;

  // Consistent with ==: equal paths feed equal sequences. `h` needs
  // write(Bytes) and write_u8(u8).
  template <typename H>
  void hash(H& h) const {
    Components c = components();
    usize n = 0;
    while (auto comp = c.next()) {
      h.write_u8(static_cast<u8>(comp->kind()));
      if (comp->kind() == Component::Kind::Normal) h.write(comp->as_os_str().as_encoded_bytes());
      ++n;
    }
    h.write(Bytes(&n, sizeof n));
  }

  friend bool operator==(Path a, Path b) {
    if (a.as_os_str() == b.as_os_str()) return true;
    return compare_components(a.components(), b.components()) == 0;
  }
  friend bool operator<(Path a, Path b) {
    return compare_components(a.components(), b.components()) < 0;
  }
  friend bool operator>(Path a, Path b) { return b < a; }
  friend bool operator<=(Path a, Path b) { return !(b < a); }
  friend bool operator>=(Path a, Path b) { return !(a < b); }

 private:
  OsStr inner_;
};
static_assert(sizeof(Path) == 16);

class PathBuf {
 public:
  PathBuf() = default;
  explicit PathBuf(OsString&& s) : inner_(std::move(s)) {}
  static PathBuf new_() { return PathBuf(); }
  static PathBuf with_capacity(usize n) { return PathBuf(OsString::with_capacity(n)); }
  static PathBuf from(Path p) { return PathBuf(p.as_os_str().to_owned()); }
  PathBuf(PathBuf&&) noexcept = default;
  PathBuf& operator=(PathBuf&&) noexcept = default;
  PathBuf clone() const { return PathBuf(inner_.clone()); }

  Path as_path() const { return Path(inner_.as_slice()); }
  OsStr as_os_str() const { return inner_.as_slice(); }
  const OsString& as_os_string() const { return inner_; }
  OsString& as_mut_os_string() { return inner_; }
  OsString into_os_string() && { return std::move(inner_); }
  // Shrinks to the length and gives up the block (see into_path_buf).
  OsString::Boxed into_boxed_path() && { return std::move(inner_).into_boxed_os_str(); }
  // The text if the bytes are UTF-8; otherwise the buffer back.
  Result<string::String, PathBuf> into_string() && {
    auto r = std::move(inner_).into_string();
    if (r.is_ok()) return r.take_value();
    return Err{PathBuf(r.take_error())};
  }
  usize len() const { return inner_.len(); }
  usize capacity() const { return inner_.capacity(); }
  void clear() { inner_.clear(); }
  void reserve(usize n) { inner_.reserve(n); }
  void reserve_exact(usize n) { inner_.reserve_exact(n); }

  // A path beginning with "/" replaces the contents; otherwise a separator
  // is added when missing and the path appended (an empty one included).
  ORVA_EXPORT void _push(Path path);
  void push(Path path) { _push(path); }
  void push(const Component& c) { _push(c.as_path()); }
  // Truncates to the parent; false (unchanged) when there is none.
  ORVA_EXPORT bool pop();
  ORVA_EXPORT void _set_file_name(OsStr name);
  // Panics when `ext` contains "/". False when there is no file stem.
  ORVA_EXPORT bool _set_extension(OsStr ext);
  // Panics when `ext` contains "/". False when there is no file name.
  ORVA_EXPORT bool _add_extension(OsStr ext);
  void set_file_name(OsStr name) { _set_file_name(name); }
  bool set_extension(OsStr ext) { return _set_extension(ext); }
  bool add_extension(OsStr ext) { return _add_extension(ext); }
  ORVA_EXPORT void push_trailing_sep();
  ORVA_EXPORT void pop_trailing_sep();
  void set_trailing_sep(bool on) {
    if (on)
      push_trailing_sep();
    else
      pop_trailing_sep();
  }
  bool has_trailing_sep() const { return len() > 0 && as_path().as_bytes()[len() - 1] == '/'; }

  friend bool operator==(const PathBuf& a, const PathBuf& b) { return a.as_path() == b.as_path(); }
  friend bool operator<(const PathBuf& a, const PathBuf& b) { return a.as_path() < b.as_path(); }

 private:
  OsString inner_;
};
static_assert(sizeof(PathBuf) == 24);

// Re-adopts a block given out by into_boxed_path, without copying.
inline PathBuf into_path_buf(OsString::Boxed b) { return PathBuf(OsString::from_boxed(b)); }

inline Path Component::as_path() const { return Path(text_); }
inline Path Iter::as_path() const { return inner.as_path(); }
inline PathBuf Path::to_path_buf() const { return PathBuf::from(*this); }
inline PathBuf Path::join(Path other) const { return _join(other); }
inline PathBuf Path::with_file_name(OsStr name) const { return _with_file_name(name); }
inline PathBuf Path::with_extension(OsStr ext) const { return _with_extension(ext); }
inline PathBuf Path::with_added_extension(OsStr ext) const { return _with_added_extension(ext); }

// The path made absolute against the current directory without touching the
// file system otherwise: "." and ".." pieces stay.
ORVA_EXPORT io::Result<PathBuf> absolute(Path path);

}  // namespace orva::path

namespace orva::fmt {
template <>
struct Display<path::Path> {
  static Result fmt(const path::Path& p, Formatter& f) {
    return Display<ffi::OsStr>::fmt(p.as_os_str(), f);
  }
};
template <>
struct Debug<path::Path> {
  static Result fmt(const path::Path& p, Formatter& f) {
    return Debug<ffi::OsStr>::fmt(p.as_os_str(), f);
  }
};
template <>
struct Display<path::PathBuf> {
  static Result fmt(const path::PathBuf& p, Formatter& f) {
    return Display<ffi::OsStr>::fmt(p.as_os_str(), f);
  }
};
template <>
struct Debug<path::PathBuf> {
  static Result fmt(const path::PathBuf& p, Formatter& f) {
    return Debug<ffi::OsStr>::fmt(p.as_os_str(), f);
  }
};
template <>
struct Display<path::Display> {
  static Result fmt(const path::Display& d, Formatter& f) {
    return Display<ffi::OsStr>::fmt(d.inner, f);
  }
};
template <>
struct Debug<path::Display> {
  static Result fmt(const path::Display& d, Formatter& f) {
    return Debug<ffi::OsStr>::fmt(d.inner, f);
  }
};
// RootDir, CurDir, ParentDir, Normal("name"), Prefix(PrefixComponent { .. }).
template <>
struct Debug<path::Component> {
  ORVA_EXPORT static Result fmt(const path::Component& c, Formatter& f);
};
template <>
struct Debug<path::Prefix> {
  ORVA_EXPORT static Result fmt(const path::Prefix& p, Formatter& f);
};
template <>
struct Debug<path::PrefixComponent> {
  ORVA_EXPORT static Result fmt(const path::PrefixComponent& p, Formatter& f);
};
// Components([RootDir, Normal("a")]): the remaining components.
template <>
struct Debug<path::Components> {
  ORVA_EXPORT static Result fmt(const path::Components& c, Formatter& f);
};
// Iter(["/", "a"]).
template <>
struct Debug<path::Iter> {
  ORVA_EXPORT static Result fmt(const path::Iter& c, Formatter& f);
};
template <>
struct Display<path::StripPrefixError> {
  static Result fmt(const path::StripPrefixError&, Formatter& f) {
    return f.pad("prefix not found");
  }
};
template <>
struct Debug<path::StripPrefixError> {
  ORVA_EXPORT static Result fmt(const path::StripPrefixError& e, Formatter& f);
};
template <>
struct Display<path::NormalizeError> {
  static Result fmt(const path::NormalizeError&, Formatter& f) {
    return f.pad("parent reference `..` points outside of base directory");
  }
};
template <>
struct Debug<path::NormalizeError> {
  static Result fmt(const path::NormalizeError&, Formatter& f) {
    return f.write_str("NormalizeError");
  }
};
}  // namespace orva::fmt
