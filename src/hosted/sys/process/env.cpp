// Environment changes of a command and the environment they produce.
#include <orva/env.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/option.hpp>
#include <orva/sys/process/env.hpp>

namespace orva::sys::process::env {

namespace {
bool is_path(OsStr key) { return key == OsStr::from_str("PATH"); }
}  // namespace

void CommandEnv::maybe_saw_path(OsStr key) {
  if (!path_changed_ && is_path(key)) path_changed_ = true;
}

// Replaces an earlier set or removal of the same key, so only the last change counts.
void CommandEnv::set(OsStr key, OsStr value) {
  maybe_saw_path(key);
  vars_.insert(key.to_owned(), Option<OsString>(value.to_owned()));
}

void CommandEnv::remove(OsStr key) {
  maybe_saw_path(key);
  // After a clear nothing is inherited, so dropping the pending entry is enough. Otherwise an
  // empty value must be recorded, or capture would let the inherited variable through.
  if (clear_)
    vars_.remove(key);
  else
    vars_.insert(key.to_owned(), None);
}

// Also discards changes made so far; only later calls to set add variables again.
void CommandEnv::clear() {
  clear_ = true;
  vars_.clear();
}

// Applies the recorded changes over the environment as it is at this call, or over nothing after a
// clear. Inheriting A=1 and B=2 with A set to 3 and B removed gives just A=3.
EnvMap CommandEnv::capture() const {
  EnvMap result;
  if (!clear_) {
    orva::env::VarsOs all = orva::env::vars_os();
    while (auto v = all.next()) result.insert(std::move(v->name), std::move(v->value));
  }
  auto it = vars_.iter();
  while (auto e = it.next()) {
    if (e->value)
      result.insert(e->key.clone(), e->value->clone());
    else
      result.remove(e->key.as_slice());
  }
  return result;
}

}  // namespace orva::sys::process::env

namespace orva::fmt {
Result Debug<sys::process::env::CommandEnv>::fmt(const sys::process::env::CommandEnv& e,
                                                 Formatter& f) {
  bool clear = e.is_cleared();
  return f.debug_struct("CommandEnv").field("clear", clear).field("vars", e.vars()).finish();
}
Result Debug<sys::process::env::CommandEnvs>::fmt(const sys::process::env::CommandEnvs& e,
                                                  Formatter& f) {
  return f.debug_struct("CommandEnvs").field("iter", e.iter).finish();
}
}  // namespace orva::fmt
