// The failure path of `Fp::normalize_to`, out of line so the inline shift
// stays small.
#include <orva/fmt/num.hpp>
#include <orva/num/imp/diy_float.hpp>

namespace orva::num::imp::diy_float {

void normalize_to_lost_bits(u64 left, u64 right, const panic::Location& loc) {
  panicking::assert_failed(panicking::AssertKind::Eq, left, right, None, loc);
}

}  // namespace orva::num::imp::diy_float
