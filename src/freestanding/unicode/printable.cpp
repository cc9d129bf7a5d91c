// Printability over the generated singleton and run tables
// (printable_tables.cpp).
#include <orva/unicode/printable.hpp>

namespace orva::unicode::printable {
namespace {

// x fails if listed as a singleton; otherwise the run lengths decide. Each uppers pair holds a
// high byte and how many entries of lowers belong to it, laid end to end, so lower_start must
// advance past skipped groups.
template <usize NU, usize NL, usize NN>
bool check(u16 x, const u8 (&uppers)[NU][2], const u8 (&lowers)[NL], const u8 (&normal)[NN]) {
  const u8 xupper = static_cast<u8>(x >> 8);
  const u8 xlower = static_cast<u8>(x);
  usize lower_start = 0;
  for (usize i = 0; i < NU; ++i) {
    const u8 upper = uppers[i][0];
    const usize lower_end = lower_start + uppers[i][1];
    if (xupper == upper) {
      for (usize j = lower_start; j < lower_end; ++j)
        if (lowers[j] == xlower) return false;
    } else if (xupper < upper) {
      // Relies on high bytes in ascending order.
      break;
    }
    lower_start = lower_end;
  }
  i32 rest = x;
  bool current = true;
  for (usize i = 0; i < NN; ++i) {
    i32 len = normal[i];
    // A set top bit marks a two-byte length: 0x81, 0x05 gives 261.
    if (len & 0x80) len = ((len & 0x7F) << 8) | normal[++i];
    // Runs alternate, printable first: with lengths 5 and 3, x = 6 lands in the second and is not
    // printable.
    rest -= len;
    if (rest < 0) break;
    current = !current;
  }
  return current;
}

}  // namespace

bool is_printable(u32 x) {
  if (x < 0x20) return false;
  if (x < 0x7F) return true;
  if (x < 0x10000) return check(static_cast<u16>(x), SINGLETONS0U, SINGLETONS0L, NORMAL0);
  if (x < 0x20000) return check(static_cast<u16>(x), SINGLETONS1U, SINGLETONS1L, NORMAL1);
  // Above plane 1 only a few long unassigned stretches exist.
  if (0x2A6E0 <= x && x < 0x2A700) return false;
  if (0x2B81E <= x && x < 0x2B820) return false;
  if (0x2CEAE <= x && x < 0x2CEB0) return false;
  if (0x2EBE1 <= x && x < 0x2EBF0) return false;
  if (0x2EE5E <= x && x < 0x2F800) return false;
  if (0x2FA1E <= x && x < 0x30000) return false;
  if (0x3134B <= x && x < 0x31350) return false;
  if (0x3347A <= x && x < 0xE0100) return false;
  // Also rejects values above 0x10FFFF, the last code point.
  if (0xE01F0 <= x) return false;
  return true;
}

}  // namespace orva::unicode::printable
