// The current directory, the executable, the home and temporary directories.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>

namespace orva::sys::paths::unix {
ORVA_EXPORT orva::io::Result<orva::path::PathBuf> getcwd();
ORVA_EXPORT orva::io::Result<void> chdir(orva::path::Path p);
ORVA_EXPORT orva::io::Result<orva::path::PathBuf> current_exe();
ORVA_EXPORT Option<orva::path::PathBuf> home_dir();
ORVA_EXPORT orva::path::PathBuf temp_dir();
}  // namespace orva::sys::paths::unix
