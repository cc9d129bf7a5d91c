// Panic entry points. Every one never returns and takes the caller's location
// last.
#pragma once

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/str.hpp>

namespace orva::panicking {

ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic(Str msg, const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_nounwind(Str msg, const panic::Location& loc);

}  // namespace orva::panicking
