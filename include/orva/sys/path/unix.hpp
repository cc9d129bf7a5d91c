// Making a path absolute against the current directory.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>

namespace orva::path {
class Path;
class PathBuf;
}  // namespace orva::path

namespace orva::sys::path::unix {
ORVA_EXPORT orva::io::Result<orva::path::PathBuf> absolute(orva::path::Path path);
}  // namespace orva::sys::path::unix
