// The environment changes of a command: which variables a child gets set or
// removed relative to the parent's environment, or whether it starts from an
// empty one. Keys are kept in byte order (the shorter first on a common
// prefix), so the child's environment comes out sorted.
#pragma once

#include <orva/collections/btree/map.hpp>
#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>

namespace orva::sys::process::env {

using ffi::OsStr;
using ffi::OsString;

// Key to value: a present value sets the variable, an absent one removes it.
using EnvChanges = collections::BTreeMap<OsString, Option<OsString>>;
// The environment a child would see.
using EnvMap = collections::BTreeMap<OsString, OsString>;

class CommandEnv {
 public:
  CommandEnv() = default;
  CommandEnv(CommandEnv&&) noexcept = default;
  CommandEnv& operator=(CommandEnv&&) noexcept = default;

  ORVA_EXPORT void set(OsStr key, OsStr value);
  ORVA_EXPORT void remove(OsStr key);
  // Start from an empty environment: earlier changes are forgotten.
  ORVA_EXPORT void clear();
  // The parent's environment (unless cleared) with the changes applied.
  ORVA_EXPORT EnvMap capture() const;
  // Nothing when the child would inherit the environment unchanged.
  Option<EnvMap> capture_if_changed() const {
    if (is_unchanged()) return None;
    return capture();
  }
  bool is_unchanged() const { return !clear_ && vars_.is_empty(); }
  // PATH set, removed or cleared: the child's program search may differ.
  bool have_changed_path() const { return path_changed_ || clear_; }
  bool is_cleared() const { return clear_; }
  const EnvChanges& vars() const { return vars_; }

 private:
  void maybe_saw_path(OsStr key);

  bool clear_ = false;
  bool path_changed_ = false;
  EnvChanges vars_;
};

// The changes in key order: (key, optional value).
class CommandEnvs {
 public:
  struct Item {
    OsStr key;
    Option<OsStr> value;
  };
  explicit CommandEnvs(collections::btree::map::Iter<OsString, Option<OsString>> it) : iter(it) {}
  Option<Item> next() {
    auto e = iter.next();
    if (!e) return None;
    Option<OsStr> v = e->value ? Option<OsStr>(e->value->as_slice()) : None;
    return Item{e->key.as_slice(), v};
  }
  Option<Item> next_back() {
    auto e = iter.next_back();
    if (!e) return None;
    Option<OsStr> v = e->value ? Option<OsStr>(e->value->as_slice()) : None;
    return Item{e->key.as_slice(), v};
  }
  Option<usize> len() const { return iter.len(); }

  collections::btree::map::Iter<OsString, Option<OsString>> iter;
};

}  // namespace orva::sys::process::env

namespace orva::fmt {
// CommandEnv { clear: B, vars: {"K": Some("V"), "R": None} }
template <>
struct Debug<sys::process::env::CommandEnv> {
  ORVA_EXPORT static Result fmt(const sys::process::env::CommandEnv& e, Formatter& f);
};
// CommandEnvs { iter: {...} }
template <>
struct Debug<sys::process::env::CommandEnvs> {
  ORVA_EXPORT static Result fmt(const sys::process::env::CommandEnvs& e, Formatter& f);
};
}  // namespace orva::fmt
