// The process environment: arguments, environment variables, the current
// directory, the executable, the home and temporary directories, and search
// path lists. Values are OS strings and paths; text versions convert on
// request.
//
// The C library's environment functions are not safe against concurrent
// change, so every read here holds ENVIRONMENT_LOCK for reading and every
// change holds it for writing. Code that calls setenv/putenv directly is not
// covered.
#pragma once

#include <new>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/env/unix.hpp>
#include <orva/sys/paths/unix.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::env::detail {

// An owned, exactly sized array with a cursor at each end; the items in
// [front, back) are still owned. Filled by the library, drained by callers.
template <typename T>
class DrainList {
 public:
  DrainList() = default;
  DrainList(DrainList&& o) noexcept
      : items_(std::exchange(o.items_, nullptr)),
        cap_(std::exchange(o.cap_, 0)),
        front_(std::exchange(o.front_, 0)),
        back_(std::exchange(o.back_, 0)) {}
  DrainList& operator=(DrainList&& o) noexcept {
    if (this != &o) {
      destroy();
      items_ = std::exchange(o.items_, nullptr);
      cap_ = std::exchange(o.cap_, 0);
      front_ = std::exchange(o.front_, 0);
      back_ = std::exchange(o.back_, 0);
    }
    return *this;
  }
  DrainList(const DrainList&) = delete;
  DrainList& operator=(const DrainList&) = delete;
  ~DrainList() { destroy(); }

  static DrainList with_capacity(usize n) {
    DrainList l;
    if (n == 0) return l;
    alloc::Layout layout{n * sizeof(T), alignof(T)};
    l.items_ = static_cast<T*>(boxed::box_new_uninit(layout));
    l.cap_ = n;
    return l;
  }
  // Only within the capacity.
  void push(T&& v) { new (&items_[back_++]) T(std::move(v)); }

  usize len() const { return back_ - front_; }
  bool is_empty() const { return back_ == front_; }
  Option<T> next() {
    if (front_ == back_) return None;
    T v = std::move(items_[front_]);
    items_[front_++].~T();
    return v;
  }
  Option<T> next_back() {
    if (front_ == back_) return None;
    --back_;
    T v = std::move(items_[back_]);
    items_[back_].~T();
    return v;
  }
  // The remaining items, for debug forms.
  const T* begin() const { return items_ + front_; }
  const T* end() const { return items_ + back_; }

 private:
  void destroy() {
    for (usize i = front_; i < back_; ++i) items_[i].~T();
    if (items_ != nullptr) alloc::dealloc(items_, alloc::Layout{cap_ * sizeof(T), alignof(T)});
    items_ = nullptr;
    cap_ = front_ = back_ = 0;
  }
  T* items_ = nullptr;
  usize cap_ = 0;
  usize front_ = 0;
  usize back_ = 0;
};

// "called `Result::unwrap()` on an `Err` value: " and the OS string's debug
// form.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void unwrap_failed_os(const ffi::OsString& s);

}  // namespace orva::env::detail

namespace orva::env {

using ffi::OsStr;
using ffi::OsString;
using path::Path;
using path::PathBuf;

// --- arguments --------------------------------------------------------------

class ArgsOs {
 public:
  explicit ArgsOs(detail::DrainList<OsString>&& l) : inner(std::move(l)) {}
  Option<OsString> next() { return inner.next(); }
  Option<OsString> next_back() { return inner.next_back(); }
  usize len() const { return inner.len(); }
  detail::DrainList<OsString> inner;
};

// The same list as text; an argument that is not UTF-8 panics when taken.
class Args {
 public:
  explicit Args(ArgsOs&& a) : inner(std::move(a)) {}
  Option<string::String> next() { return convert(inner.next()); }
  Option<string::String> next_back() { return convert(inner.next_back()); }
  usize len() const { return inner.len(); }
  ArgsOs inner;

 private:
  static Option<string::String> convert(Option<OsString>&& o) {
    if (!o) return None;
    auto r = o.take().into_string();
    if (r.is_err()) detail::unwrap_failed_os(r.error());
    return r.take_value();
  }
};

// A copy of the arguments captured when the library was loaded.
ORVA_EXPORT ArgsOs args_os();
inline Args args() { return Args(args_os()); }

// --- environment variables --------------------------------------------------

struct VarOs {
  OsString name;
  OsString value;
};
struct Var {
  string::String name;
  string::String value;
};

class VarsOs {
 public:
  explicit VarsOs(detail::DrainList<VarOs>&& l) : inner(std::move(l)) {}
  Option<VarOs> next() { return inner.next(); }
  Option<VarOs> next_back() { return inner.next_back(); }
  usize len() const { return inner.len(); }
  detail::DrainList<VarOs> inner;
};

// The same pairs as text; a name or value that is not UTF-8 panics when
// taken.
class Vars {
 public:
  explicit Vars(VarsOs&& v) : inner(std::move(v)) {}
  Option<Var> next() { return convert(inner.next()); }
  Option<Var> next_back() { return convert(inner.next_back()); }
  VarsOs inner;

 private:
  static Option<Var> convert(Option<VarOs>&& o) {
    if (!o) return None;
    VarOs p = o.take();
    auto n = std::move(p.name).into_string();
    if (n.is_err()) detail::unwrap_failed_os(n.error());
    auto v = std::move(p.value).into_string();
    if (v.is_err()) detail::unwrap_failed_os(v.error());
    return Var{n.take_value(), v.take_value()};
  }
};

// A snapshot of the whole environment, in the C library's order.
ORVA_EXPORT VarsOs vars_os();
inline Vars vars() { return Vars(vars_os()); }

class VarError {
 public:
  enum class Kind : u8 { NotPresent = 0, NotUnicode = 1 };
  static VarError not_present() { return VarError(Kind::NotPresent, OsString()); }
  static VarError not_unicode(OsString&& v) { return VarError(Kind::NotUnicode, std::move(v)); }
  VarError(VarError&&) noexcept = default;
  VarError& operator=(VarError&&) noexcept = default;
  Kind kind() const { return kind_; }
  // The value that was not UTF-8 (empty for NotPresent).
  const OsString& value() const { return value_; }

 private:
  VarError(Kind k, OsString&& v) : kind_(k), value_(std::move(v)) {}
  Kind kind_;
  OsString value_;
};

// None when unset or when the name contains NUL.
ORVA_EXPORT Option<OsString> _var_os(OsStr name);
ORVA_EXPORT Result<string::String, VarError> _var(OsStr name);
inline Option<OsString> var_os(OsStr name) { return _var_os(name); }
inline Option<OsString> var_os(Str name) { return _var_os(OsStr::from_str(name)); }
inline Result<string::String, VarError> var(OsStr name) { return _var(name); }
inline Result<string::String, VarError> var(Str name) { return _var(OsStr::from_str(name)); }

}  // namespace orva::env

namespace orva::env {

// Changes are seen by every later query and by children spawned afterwards.
// The C library's refusal (an empty name or one containing "=") is returned
// as its OS error.
inline io::Result<void> set_var(OsStr name, OsStr value) {
  return sys::env::unix::setenv(name, value);
}
inline io::Result<void> set_var(Str name, Str value) {
  return sys::env::unix::setenv(OsStr::from_str(name), OsStr::from_str(value));
}
inline io::Result<void> remove_var(OsStr name) { return sys::env::unix::unsetenv(name); }
inline io::Result<void> remove_var(Str name) {
  return sys::env::unix::unsetenv(OsStr::from_str(name));
}

inline io::Result<PathBuf> current_dir() { return sys::paths::unix::getcwd(); }
inline io::Result<void> set_current_dir(Path p) { return sys::paths::unix::chdir(p); }
inline io::Result<PathBuf> current_exe() { return sys::paths::unix::current_exe(); }
// HOME when set and non-empty, else the password database's entry.
inline Option<PathBuf> home_dir() { return sys::paths::unix::home_dir(); }
// TMPDIR when set (even to the empty string), else /tmp.
inline PathBuf temp_dir() { return sys::paths::unix::temp_dir(); }

// --- search paths -------------------------------------------------------------

// The pieces of a ":"-separated list, empty pieces included; an empty text
// is one empty path.
class SplitPaths {
 public:
  explicit SplitPaths(Bytes b) : rest(b), finished(false) {}
  Option<PathBuf> next() {
    if (finished) return None;
    const void* sep = rest.len == 0 ? nullptr : __builtin_memchr(rest.ptr, ':', rest.len);
    Bytes piece = rest;
    if (sep == nullptr) {
      finished = true;
    } else {
      usize i = static_cast<usize>(static_cast<const u8*>(sep) - rest.ptr);
      piece = rest.first(i);
      rest = rest.from(i + 1);
    }
    return PathBuf::from(Path(OsStr(piece)));
  }
  Bytes rest;
  bool finished;
};
inline SplitPaths split_paths(OsStr s) { return SplitPaths(s.as_encoded_bytes()); }
inline SplitPaths split_paths(Str s) { return SplitPaths(s.bytes()); }

struct JoinPathsError {
  sys::env::unix::JoinPathsError inner;
};

namespace detail {
inline OsStr as_os(OsStr s) { return s; }
inline OsStr as_os(const OsString& s) { return s.as_slice(); }
inline OsStr as_os(Path p) { return p.as_os_str(); }
inline OsStr as_os(const PathBuf& p) { return p.as_os_str(); }
inline OsStr as_os(Str s) { return OsStr::from_str(s); }
inline OsStr as_os(const char* s) { return OsStr::from_str(Str::from_cstr(s)); }
}  // namespace detail

// Joins with ":"; a piece that contains ":" cannot be represented.
template <typename It>
Result<OsString, JoinPathsError> join_paths(It first, It last) {
  OsString out;
  bool any = false;
  for (; first != last; ++first) {
    OsStr s = detail::as_os(*first);
    Bytes b = s.as_encoded_bytes();
    if (b.len > 0 && __builtin_memchr(b.ptr, ':', b.len) != nullptr) return Err{JoinPathsError{}};
    if (any) out.push_str(":");
    out.push(s);
    any = true;
  }
  return out;
}
template <typename C>
Result<OsString, JoinPathsError> join_paths(const C& items) {
  return join_paths(items.begin(), items.end());
}

}  // namespace orva::env

namespace orva::fmt {
template <>
struct Display<env::VarError> {
  ORVA_EXPORT static Result fmt(const env::VarError& e, Formatter& f);
};
// NotPresent, or NotUnicode("...").
template <>
struct Debug<env::VarError> {
  ORVA_EXPORT static Result fmt(const env::VarError& e, Formatter& f);
};
// "path segment contains separator `:`"
template <>
struct Display<sys::env::unix::JoinPathsError> {
  ORVA_EXPORT static Result fmt(const sys::env::unix::JoinPathsError& e, Formatter& f);
};
template <>
struct Display<env::JoinPathsError> {
  static Result fmt(const env::JoinPathsError& e, Formatter& f) {
    return Display<sys::env::unix::JoinPathsError>::fmt(e.inner, f);
  }
};
template <>
struct Debug<env::JoinPathsError> {
  static Result fmt(const env::JoinPathsError& e, Formatter& f) {
    return f.debug_struct("JoinPathsError").field("inner", e.inner).finish();
  }
};
template <>
struct Debug<sys::env::unix::JoinPathsError> {
  static Result fmt(const sys::env::unix::JoinPathsError&, Formatter& f) {
    return f.write_str("JoinPathsError");
  }
};
// ArgsOs { inner: ["a", "b"] }, Args { inner: [...] }: the remaining items.
template <>
struct Debug<env::ArgsOs> {
  ORVA_EXPORT static Result fmt(const env::ArgsOs& a, Formatter& f);
};
template <>
struct Debug<env::Args> {
  ORVA_EXPORT static Result fmt(const env::Args& a, Formatter& f);
};
// VarsOs { inner: [("A", "1")] }, Vars { inner: [...] }.
template <>
struct Debug<env::VarsOs> {
  ORVA_EXPORT static Result fmt(const env::VarsOs& v, Formatter& f);
};
template <>
struct Debug<env::Vars> {
  ORVA_EXPORT static Result fmt(const env::Vars& v, Formatter& f);
};
template <>
struct Debug<env::SplitPaths> {
  static Result fmt(const env::SplitPaths&, Formatter& f) {
    return f.debug_struct("SplitPaths").finish_non_exhaustive();
  }
};
}  // namespace orva::fmt
