// Whether a character is shown as itself in debug output: everything but
// controls, format characters, separators other than the space, surrogates,
// private use and unassigned code points.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::unicode::printable {

// Plane 0 and plane 1 tables. SINGLETONSnU holds pairs {upper byte, count of
// lower bytes that follow in SINGLETONSnL}; NORMALn holds run lengths that
// alternate printable / not printable from 0, a length with its top bit set
// taking a second byte.
ORVA_EXPORT extern const u8 SINGLETONS0U[38][2];
ORVA_EXPORT extern const u8 SINGLETONS0L[284];
ORVA_EXPORT extern const u8 NORMAL0[292];
ORVA_EXPORT extern const u8 SINGLETONS1U[46][2];
ORVA_EXPORT extern const u8 SINGLETONS1L[212];
ORVA_EXPORT extern const u8 NORMAL1[504];

// Takes any 32-bit value so that surrogates can be asked about too.
ORVA_EXPORT bool is_printable(u32 c);

}  // namespace orva::unicode::printable
