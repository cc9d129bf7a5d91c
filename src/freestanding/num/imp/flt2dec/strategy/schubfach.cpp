// Shortest digits from one scaling of the rounding interval (the code is in
// schubfach_impl.hpp, shared with the float formatters).
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>
#include <orva/num/imp/flt2dec/strategy/schubfach.hpp>

#include "freestanding/num/imp/flt2dec/strategy/schubfach_impl.hpp"

namespace orva::num::imp::flt2dec::strategy::schubfach {

Option<DigitsExp> format_shortest_opt(const decoder::Decoded& d, MutBytes buf) {
  detail::Decimal r;
  if (buf.len < MAX_SIG_DIGITS || !detail::shortest_decimal(d, r)) return None;
  return detail::emit(r, buf);
}

DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf) {
  detail::Decimal r;
  if (ORVA_LIKELY(buf.len >= MAX_SIG_DIGITS && detail::shortest_decimal(d, r)))
    return detail::emit(r, buf);
  return grisu::format_shortest(d, buf);
}

}  // namespace orva::num::imp::flt2dec::strategy::schubfach
