#pragma once

namespace orva::sys::pal::unix {
// Makes descriptors 0, 1 and 2 valid, filling gaps with /dev/null.
void repair_standard_descriptors();
}  // namespace orva::sys::pal::unix
