// Runs the digit generators on a value and returns the digits in the oracle's
// form, so that every strategy is checked against the same references.
#pragma once

#include <string>
#include <vector>

#include <orva/num/imp/flt2dec.hpp>
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include "num/imp/flt2dec/oracle.hpp"

namespace orva_test::flt {

namespace flt2dec = orva::num::imp::flt2dec;

template <typename T>
flt2dec::decoder::Decoded finite_of(T v) {
  return flt2dec::decoder::decode(v).full.finite;
}

inline Digits to_digits(flt2dec::DigitsExp r) { return Digits{std::string(r.digits), r.exp}; }

template <typename T>
Digits run_shortest(flt2dec::FormatShortest fn, T v) {
  orva::u8 buf[flt2dec::MAX_SIG_DIGITS];
  return to_digits(fn(finite_of(v), orva::MutBytes(buf)));
}

// n significant digits, no limit.
template <typename T>
Digits run_exact(flt2dec::FormatExact fn, T v, size_t n) {
  std::vector<orva::u8> buf(n);
  return to_digits(fn(finite_of(v), orva::MutBytes(buf.data(), n), INT16_MIN));
}

// Digits down to 10^limit with a buffer of n.
template <typename T>
Digits run_limited(flt2dec::FormatExact fn, T v, size_t n, orva::i16 limit) {
  std::vector<orva::u8> buf(n);
  return to_digits(fn(finite_of(v), orva::MutBytes(buf.data(), n), limit));
}

// The strategy's exact digits through the fixed layout, rendered to text.
template <typename T>
std::string run_fixed(flt2dec::FormatExact fn, T v, size_t frac_digits) {
  orva::u8 buf[1024];
  orva::num::imp::fmt::Part parts[4] = {
      orva::num::imp::fmt::Part::make_zeroes(0), orva::num::imp::fmt::Part::make_zeroes(0),
      orva::num::imp::fmt::Part::make_zeroes(0), orva::num::imp::fmt::Part::make_zeroes(0)};
  const auto f = flt2dec::to_exact_fixed_str(fn, flt2dec::decoder::decode(v), flt2dec::Sign::Minus,
                                             frac_digits, orva::MutBytes(buf),
                                             orva::Slice<orva::num::imp::fmt::Part>(parts));
  std::string out(f.len(), '\0');
  f.write(orva::MutBytes(reinterpret_cast<orva::u8*>(out.data()), out.size()));
  return out;
}

}  // namespace orva_test::flt
