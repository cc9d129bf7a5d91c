// Environment variables through the C library, serialised by
// ENVIRONMENT_LOCK: getenv and the walk over `environ` read, setenv and
// unsetenv write.
#include <stdlib.h>
#include <string.h>

#include <orva/env.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

extern "C" char** environ;

namespace orva::sys::env::unix {

sys::sync::rwlock::futex::RwLock ENVIRONMENT_LOCK;

namespace {

using helpers::small_c_string::run_with_cstr;

ffi::OsString copy_bytes(const char* p, usize n) { return ffi::OsStr(Bytes(p, n)).to_owned(); }

}  // namespace

Option<ffi::OsString> getenv(ffi::OsStr name) {
  auto r = run_with_cstr(name.as_encoded_bytes(),
                         [](const ffi::CStr& k) -> orva::io::Result<Option<ffi::OsString>> {
                           EnvReadGuard guard;
                           const char* v = ::getenv(k.as_ptr());
                           if (v == nullptr) return Option<ffi::OsString>(None);
                           return Option<ffi::OsString>(copy_bytes(v, ::strlen(v)));
                         });
  // A name with a NUL cannot be set, so it is simply absent.
  if (r.is_err()) return None;
  return r.take_value();
}

orva::io::Result<void> setenv(ffi::OsStr name, ffi::OsStr value) {
  return run_with_cstr(name.as_encoded_bytes(), [&](const ffi::CStr& k) -> orva::io::Result<void> {
    return run_with_cstr(value.as_encoded_bytes(),
                         [&](const ffi::CStr& v) -> orva::io::Result<void> {
                           ENVIRONMENT_LOCK.write();
                           int rc = ::setenv(k.as_ptr(), v.as_ptr(), 1);
                           orva::io::Result<void> out;
                           if (rc == -1) out = Err{orva::io::Error::last_os_error()};
                           ENVIRONMENT_LOCK.write_unlock();
                           return out;
                         });
  });
}

orva::io::Result<void> unsetenv(ffi::OsStr name) {
  return run_with_cstr(name.as_encoded_bytes(), [](const ffi::CStr& k) -> orva::io::Result<void> {
    ENVIRONMENT_LOCK.write();
    int rc = ::unsetenv(k.as_ptr());
    orva::io::Result<void> out;
    if (rc == -1) out = Err{orva::io::Error::last_os_error()};
    ENVIRONMENT_LOCK.write_unlock();
    return out;
  });
}

// Entries are "NAME=VALUE". The "=" search starts at the second byte, so a
// leading "=" belongs to the name; entries shorter than 2 bytes or without
// a separating "=" are skipped.
orva::env::VarsOs env() {
  EnvReadGuard guard;
  char** e = environ;
  usize n = 0;
  if (e != nullptr)
    while (e[n] != nullptr) ++n;
  auto list = orva::env::detail::DrainList<orva::env::VarOs>::with_capacity(n);
  for (usize i = 0; i < n; ++i) {
    const char* entry = e[i];
    usize len = ::strlen(entry);
    if (len < 2) continue;
    const void* eq = ::memchr(entry + 1, '=', len - 1);
    if (eq == nullptr) continue;
    usize k = static_cast<usize>(static_cast<const char*>(eq) - entry);
    list.push(orva::env::VarOs{copy_bytes(entry, k), copy_bytes(entry + k + 1, len - k - 1)});
  }
  return orva::env::VarsOs(std::move(list));
}

}  // namespace orva::sys::env::unix

namespace orva::fmt {
Result Display<sys::env::unix::JoinPathsError>::fmt(const sys::env::unix::JoinPathsError&,
                                                    Formatter& f) {
  return f.write_str("path segment contains separator `:`");
}
}  // namespace orva::fmt
