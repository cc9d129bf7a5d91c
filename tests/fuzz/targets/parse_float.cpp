// Float parsing of the three widths: acceptance against the decimal grammar,
// values against glibc's correctly rounded strtod and strtof, and half
// precision against the double result wherever rounding that double cannot
// differ from rounding the text (it is not exactly halfway between two
// half-precision values).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/num/parse.hpp>

#include "fuzz/fuzz.hpp"

namespace {

bool iequals(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then inf, infinity or nan in any case, or digits with an
// optional fraction (at least one digit in all) and an optional exponent
// with at least one digit; nothing after.
bool grammar(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (iequals(s, "inf") || iequals(s, "infinity") || iequals(s, "nan")) return true;
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

template <typename F, typename Bits>
Bits bits_of(F v) {
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

template <typename F>
bool same(F a, F b) {
  if (a != a || b != b) return a != a && b != b && std::signbit(a) == std::signbit(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a double sits exactly halfway between two neighbouring
// half-precision values (or at the rounding edge above the largest one).
bool half_midpoint(double d) {
  if (!std::isfinite(d)) return false;
  double a = std::fabs(d);
  // Half precision keeps 11 significant bits down to 2^-14, and a fixed
  // quantum of 2^-24 below; a midpoint needs one bit more.
  int e;
  std::frexp(a, &e);
  const int quantum_exp = e - 11 < -24 ? -24 : e - 11;
  const double q = std::ldexp(1.0, quantum_exp);
  const double scaled = a / q;
  return scaled == std::floor(scaled) + 0.5 || a == 65520.0;
}

}  // namespace

ORVA_FUZZ_TARGET(parse_float) {
  using namespace orva_fuzz;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto d = orva::num::from_str<double>(as_str(s));
  auto f = orva::num::from_str<float>(as_str(s));
  auto h = orva::num::from_str<orva::f16>(as_str(s));
  const bool ok = grammar(s);
  ORVA_FUZZ_CHECK(d.is_ok() == ok && f.is_ok() == ok && h.is_ok() == ok, escaped(s));
  if (!ok) {
    const auto want = s.empty() ? orva::num::float_parse::ParseFloatError::Kind::Empty
                                : orva::num::float_parse::ParseFloatError::Kind::Invalid;
    ORVA_FUZZ_CHECK(d.error().kind == want && f.error().kind == want && h.error().kind == want,
                    escaped(s));
    return 0;
  }
  // The grammar leaves no hexadecimal or "nan(...)" forms, so strtod reads
  // the same language here.
  const std::string z(s);
  char* end = nullptr;
  const double want_d = std::strtod(z.c_str(), &end);
  ORVA_FUZZ_CHECK(end == z.c_str() + z.size(), escaped(s));
  const float want_f = std::strtof(z.c_str(), &end);
  ORVA_FUZZ_CHECK(same(d.value(), want_d), escaped(s));
  ORVA_FUZZ_CHECK(same(f.value(), want_f), escaped(s));
  if (!half_midpoint(want_d)) {
    const orva::f16 want_h = static_cast<orva::f16>(want_d);
    const orva::f16 got_h = h.value();
    const bool nan_both = want_h != want_h && got_h != got_h;
    const bool equal =
        nan_both
            ? std::signbit(static_cast<float>(want_h)) == std::signbit(static_cast<float>(got_h))
            : bits_of<orva::f16, uint16_t>(want_h) == bits_of<orva::f16, uint16_t>(got_h);
    ORVA_FUZZ_CHECK(equal, escaped(s));
  }
  return 0;
}
