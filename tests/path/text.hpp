// Conversions between std::string and the library's OS strings and paths,
// for the path and environment tests. "-" stands for none.
#pragma once

#include <string>

#include <orva/path.hpp>

namespace path_text {

using orva::ffi::OsStr;
using orva::path::Path;
using orva::path::PathBuf;

inline Path P(const std::string& s) { return Path(orva::Str(s)); }
inline OsStr O(const std::string& s) { return OsStr(orva::Bytes(s)); }
inline PathBuf B(const std::string& s) { return PathBuf::from(P(s)); }
inline std::string S(OsStr s) {
  return std::string(reinterpret_cast<const char*>(s.as_encoded_bytes().ptr), s.len());
}
inline std::string S(Path p) { return S(p.as_os_str()); }
inline std::string S(const PathBuf& p) { return S(p.as_os_str()); }
inline std::string S(const orva::ffi::OsString& s) { return S(s.as_slice()); }
inline std::string S(const orva::Option<OsStr>& o) { return o ? S(*o) : "-"; }
inline std::string S(const orva::Option<Path>& o) { return o ? S(*o) : "-"; }

}  // namespace path_text
