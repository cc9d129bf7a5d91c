// Lengths and buffer rendering of numbers built from parts.
#include <orva/num/imp/fmt.hpp>

namespace orva::num::imp::fmt {

// The decimal width of a Number is found by comparison, so 0 counts as one digit and 999 as three.
// Part::write relies on this length being exact.
usize Part::len() const {
  switch (kind) {
    case Kind::Zeroes:
      return zeroes;
    case Kind::Number:
      return number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : number < 10000 ? 4 : 5;
    case Kind::Text:
      return text.len;
  }
  return 0;
}

Option<usize> Part::write(MutBytes out) const {
  const usize n = len();
  // Checked before any byte is stored, so a part that does not fit leaves out untouched.
  if (out.len < n) return None;
  switch (kind) {
    case Kind::Zeroes:
      __builtin_memset(out.ptr, '0', n);
      break;
    case Kind::Number: {
      u16 v = number;
      // Filled from the last digit back: 305 has n = 3 and stores '5', '0', then '3'.
      for (usize i = n; i > 0; --i) {
        out.ptr[i - 1] = static_cast<u8>('0' + v % 10);
        v /= 10;
      }
      break;
    }
    case Kind::Text:
      // memcpy must not be given a null pointer even for zero bytes, so empty text skips it.
      if (n != 0) __builtin_memcpy(out.ptr, text.ptr, n);
      break;
  }
  return n;
}

usize Formatted::len() const {
  usize total = sign.len;
  for (const Part& p : parts) {
    usize sum;
    // Saturates at the largest usize instead of wrapping to a small length.
    total = __builtin_add_overflow(total, p.len(), &sum) ? ~usize{0} : sum;
  }
  return total;
}

// On None, the sign and the parts before the failing one may already be in out.
Option<usize> Formatted::write(MutBytes out) const {
  if (out.len < sign.len) return None;
  if (sign.len != 0) __builtin_memcpy(out.ptr, sign.ptr, sign.len);
  usize written = sign.len;
  for (const Part& p : parts) {
    Option<usize> n = p.write(out.from(written));
    if (n.is_none()) return None;
    written += *n;
  }
  return written;
}

}  // namespace orva::num::imp::fmt
