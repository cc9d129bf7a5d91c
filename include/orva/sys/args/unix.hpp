// The process arguments as the loader and the runtime entry stored them.
#pragma once

#include <orva/config.hpp>

namespace orva::sys::args::unix::imp {

ORVA_EXPORT extern isize ARG_COUNT;
ORVA_EXPORT extern const u8* const* ARG_VALUES;

}  // namespace orva::sys::args::unix::imp
