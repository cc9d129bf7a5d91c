// The environment through the C library, under ENVIRONMENT_LOCK: every read
// holds it for reading, every change for writing.
#pragma once

#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::env {
class VarsOs;
}  // namespace orva::env

namespace orva::sys::env::unix {

// Readers: environment queries and process spawning. Writers: setenv and
// unsetenv below.
ORVA_EXPORT extern sys::sync::rwlock::futex::RwLock ENVIRONMENT_LOCK;

// Holds ENVIRONMENT_LOCK for reading while it lives.
class EnvReadGuard {
 public:
  EnvReadGuard() { ENVIRONMENT_LOCK.read(); }
  ~EnvReadGuard() { ENVIRONMENT_LOCK.read_unlock(); }
  EnvReadGuard(const EnvReadGuard&) = delete;
  EnvReadGuard& operator=(const EnvReadGuard&) = delete;
};
inline EnvReadGuard env_read_lock() { return EnvReadGuard(); }

ORVA_EXPORT Option<ffi::OsString> getenv(ffi::OsStr name);
// Overwrites. A NUL in the name or value gives "file name contained an
// unexpected NUL byte"; the C library's refusal gives its OS error.
ORVA_EXPORT orva::io::Result<void> setenv(ffi::OsStr name, ffi::OsStr value);
ORVA_EXPORT orva::io::Result<void> unsetenv(ffi::OsStr name);
ORVA_EXPORT orva::env::VarsOs env();

struct JoinPathsError {};

}  // namespace orva::sys::env::unix
