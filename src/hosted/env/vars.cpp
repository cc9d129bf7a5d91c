/*
 * Looks up environment variables, one by name or all at once, and formats the errors and iterators
 * of the env module. A lookup takes the raw value first; the text form then converts it and
 * reports a missing variable and bad Unicode as different errors. For debug output, each
 * iterator's list is passed on as a pair of pointers in a small local type, so no strings are
 * copied.
 */
#include <orva/env.hpp>
#include <orva/fmt/args.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>

namespace orva::env {

Option<OsString> _var_os(OsStr name) { return sys::env::unix::getenv(name); }

Result<string::String, VarError> _var(OsStr name) {
  auto v = _var_os(name);
  if (!v) return Err{VarError::not_present()};
  auto s = v.take().into_string();
  // A failed conversion gives the string back, and the error carries it so that the caller can
  // still get at the raw value.
  if (s.is_err()) return Err{VarError::not_unicode(s.take_error())};
  return s.take_value();
}

VarsOs vars_os() { return sys::env::unix::env(); }

namespace detail {

void unwrap_failed_os(const ffi::OsString& s) {
  result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(s), ORVA_LOCATION());
}

}  // namespace detail

}  // namespace orva::env

namespace orva::fmt {

Result Display<env::VarError>::fmt(const env::VarError& e, Formatter& f) {
  // A NotPresent error is built without a string, so it returns before value() is asked for.
  if (e.kind() == env::VarError::Kind::NotPresent)
    return f.write_str("environment variable not found");
  return f.write_fmt(format_args<"environment variable was not valid unicode: {:?}">(e.value()));
}

Result Debug<env::VarError>::fmt(const env::VarError& e, Formatter& f) {
  if (e.kind() == env::VarError::Kind::NotPresent) return f.write_str("NotPresent");
  return f.debug_tuple("NotUnicode").field(e.value()).finish();
}

namespace {
// A half-open range: last points one past the final string, so an empty list has first equal to
// last.
struct OsList {
  const ffi::OsString* first;
  const ffi::OsString* last;
};
struct PairList {
  const env::VarOs* first;
  const env::VarOs* last;
};
}  // namespace
template <>
struct Debug<OsList> {
  static Result fmt(const OsList& l, Formatter& f) {
    return f.debug_list().entries(l.first, l.last).finish();
  }
};
// Formats one entry of a PairList, so it has to be declared before the list formatter below is
// instantiated.
template <>
struct Debug<env::VarOs> {
  static Result fmt(const env::VarOs& v, Formatter& f) {
    return f.debug_tuple("").field(v.name).field(v.value).finish();
  }
};
template <>
struct Debug<PairList> {
  static Result fmt(const PairList& l, Formatter& f) {
    return f.debug_list().entries(l.first, l.last).finish();
  }
};

Result Debug<env::ArgsOs>::fmt(const env::ArgsOs& a, Formatter& f) {
  return f.debug_struct("ArgsOs").field("inner", OsList{a.inner.begin(), a.inner.end()}).finish();
}
Result Debug<env::Args>::fmt(const env::Args& a, Formatter& f) {
  // Args wraps an ArgsOs, hence the two steps through inner; the output shows a single level.
  return f.debug_struct("Args")
      .field("inner", OsList{a.inner.inner.begin(), a.inner.inner.end()})
      .finish();
}
Result Debug<env::VarsOs>::fmt(const env::VarsOs& v, Formatter& f) {
  return f.debug_struct("VarsOs").field("inner", PairList{v.inner.begin(), v.inner.end()}).finish();
}
Result Debug<env::Vars>::fmt(const env::Vars& v, Formatter& f) {
  return f.debug_struct("Vars")
      .field("inner", PairList{v.inner.inner.begin(), v.inner.inner.end()})
      .finish();
}

}  // namespace orva::fmt
