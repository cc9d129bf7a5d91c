// The simple decimal conversion: a decimal scaled by powers of two one shift
// at a time until it lies in [1/2, 1), exact up to 768 digits.
#include <orva/num/imp/dec2flt/decimal_seq.hpp>

#include "freestanding/num/imp/dec2flt/digits.hpp"

namespace orva::num::imp::dec2flt::decimal_seq {

namespace {

constexpr usize MAX_SHIFT = 60;

// Multiplying by 2^s adds either digits(2^s) or one fewer decimal digits:
// fewer exactly when the leading digits compare below those of 5^s (since
// 2^s * 5^s = 10^s). The table keeps, per shift, that count and where the
// digits of 5^s start in one concatenated string.
struct LeftShiftTables {
  u16 entry[MAX_SHIFT + 2];  // (digits of 2^s) << 11 | offset of 5^s
  u8 pow5[1500];
};

constexpr LeftShiftTables make_left_shift_tables() {
  LeftShiftTables t{};
  u8 p5[64]{};  // 5^s, most significant digit first
  usize p5_len = 1;
  p5[0] = 1;
  u8 p2[32]{};  // 2^s, least significant digit first
  usize p2_len = 1;
  p2[0] = 1;
  usize offset = 0;
  t.entry[0] = 0;
  for (usize s = 1; s <= MAX_SHIFT + 1; ++s) {
    // times five, from the last digit
    u32 carry = 0;
    for (usize i = p5_len; i-- > 0;) {
      u32 v = u32(p5[i]) * 5 + carry;
      p5[i] = u8(v % 10);
      carry = v / 10;
    }
    if (carry != 0) {
      for (usize i = p5_len; i > 0; --i) p5[i] = p5[i - 1];
      p5[0] = u8(carry);
      ++p5_len;
    }
    carry = 0;
    for (usize i = 0; i < p2_len; ++i) {
      u32 v = u32(p2[i]) * 2 + carry;
      p2[i] = u8(v % 10);
      carry = v / 10;
    }
    if (carry != 0) p2[p2_len++] = u8(carry);
    t.entry[s] = u16((p2_len << 11) | offset);
    if (s <= MAX_SHIFT) {
      for (usize i = 0; i < p5_len; ++i) t.pow5[offset + i] = p5[i];
      offset += p5_len;
    }
  }
  return t;
}

constexpr LeftShiftTables LEFT_SHIFT = make_left_shift_tables();
static_assert((LEFT_SHIFT.entry[1] >> 11) == 1 && (LEFT_SHIFT.entry[4] >> 11) == 2 &&
              (LEFT_SHIFT.entry[60] >> 11) == 19);
static_assert(LEFT_SHIFT.pow5[0] == 5 && LEFT_SHIFT.pow5[1] == 2 && LEFT_SHIFT.pow5[2] == 5);

usize number_of_digits_decimal_left_shift(const DecimalSeq& d, usize shift) {
  const u16 a = LEFT_SHIFT.entry[shift];
  const u16 b = LEFT_SHIFT.entry[shift + 1];
  const usize new_digits = a >> 11;
  const usize from = shift == 0 ? 0 : (a & 0x7FF);
  const usize to = shift == 0 ? 0 : (b & 0x7FF);
  for (usize i = 0; i < to - from; ++i) {
    if (i >= d.digit_count) return new_digits - 1;
    const u8 p5 = LEFT_SHIFT.pow5[from + i];
    if (d.digits[i] == p5) continue;
    return d.digits[i] < p5 ? new_digits - 1 : new_digits;
  }
  return new_digits;
}

void trim(DecimalSeq& d) {
  while (d.digit_count != 0 && d.digits[d.digit_count - 1] == 0) --d.digit_count;
}

}  // namespace

void DecimalSeq::left_shift(usize shift) {
  if (digit_count == 0) return;
  const usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
  usize read = digit_count;
  usize write = digit_count + num_new_digits;
  u64 n = 0;
  while (read != 0) {
    --read;
    --write;
    n += u64(digits[read]) << shift;
    const u64 quotient = n / 10;
    const u64 remainder = n - 10 * quotient;
    if (write < MAX_DIGITS)
      digits[write] = u8(remainder);
    else if (remainder > 0)
      truncated = true;
    n = quotient;
  }
  while (n > 0) {
    --write;
    const u64 quotient = n / 10;
    const u64 remainder = n - 10 * quotient;
    if (write < MAX_DIGITS)
      digits[write] = u8(remainder);
    else if (remainder > 0)
      truncated = true;
    n = quotient;
  }
  digit_count += num_new_digits;
  if (digit_count > MAX_DIGITS) digit_count = MAX_DIGITS;
  decimal_point += i32(num_new_digits);
  trim(*this);
}

void DecimalSeq::right_shift(usize shift) {
  usize read = 0;
  usize write = 0;
  u64 n = 0;
  while ((n >> shift) == 0) {
    if (read < digit_count) {
      n = 10 * n + digits[read];
      ++read;
    } else if (n == 0) {
      return;
    } else {
      while ((n >> shift) == 0) {
        n *= 10;
        ++read;
      }
      break;
    }
  }
  decimal_point -= i32(read) - 1;
  if (decimal_point < -DECIMAL_POINT_RANGE) {
    digit_count = 0;
    decimal_point = 0;
    truncated = false;
    return;
  }
  const u64 mask = (1ull << shift) - 1;
  while (read < digit_count) {
    const u8 new_digit = u8(n >> shift);
    n = 10 * (n & mask) + digits[read];
    ++read;
    digits[write] = new_digit;
    ++write;
  }
  while (n > 0) {
    const u8 new_digit = u8(n >> shift);
    n = 10 * (n & mask);
    if (write < MAX_DIGITS) {
      digits[write] = new_digit;
      ++write;
    } else if (new_digit > 0) {
      truncated = true;
    }
  }
  digit_count = write;
  trim(*this);
}

u64 DecimalSeq::round() const {
  if (digit_count == 0 || decimal_point < 0) return 0;
  if (decimal_point > 18) return ~0ull;
  const usize dp = usize(decimal_point);
  u64 n = 0;
  for (usize i = 0; i < dp; ++i) {
    n *= 10;
    if (i < digit_count) n += digits[i];
  }
  bool round_up = false;
  if (dp < digit_count) {
    round_up = digits[dp] >= 5;
    if (digits[dp] == 5 && dp + 1 == digit_count) {
      // Exactly half: to even, unless dropped digits put it above half.
      round_up = truncated || (dp != 0 && (digits[dp - 1] & 1) != 0);
    }
  }
  if (round_up) ++n;
  return n;
}

DecimalSeq parse_decimal_seq(Bytes text) {
  DecimalSeq d;
  d.digit_count = 0;
  d.decimal_point = 0;
  d.truncated = false;
  const u8* p = text.ptr;
  const u8* const end = text.ptr + text.len;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const u8* const start = p;

  // Every digit is counted; only the first MAX_DIGITS are stored.
  auto add_digit = [&d](u8 v) {
    if (d.digit_count < DecimalSeq::MAX_DIGITS) d.digits[d.digit_count] = v;
    ++d.digit_count;
  };

  while (p < end && *p == '0') ++p;
  while (p < end && is_digit(*p)) add_digit(u8(*p++ - '0'));
  if (p < end && *p == '.') {
    ++p;
    const u8* const first = p;
    // Zeros straight after the point only move it while nothing came before.
    if (d.digit_count == 0)
      while (p < end && *p == '0') ++p;
    while (p < end && is_digit(*p)) add_digit(u8(*p++ - '0'));
    d.decimal_point = -i32(p - first);
  }
  if (d.digit_count != 0) {
    // Trailing zeros of the digits read are not significant.
    usize n_trailing_zeros = 0;
    for (const u8* q = p; q > start;) {
      --q;
      if (*q == '0')
        ++n_trailing_zeros;
      else if (*q != '.')
        break;
    }
    d.decimal_point += i32(n_trailing_zeros);
    d.digit_count -= n_trailing_zeros;
    d.decimal_point += i32(d.digit_count);
    if (d.digit_count > DecimalSeq::MAX_DIGITS) {
      d.truncated = true;
      d.digit_count = DecimalSeq::MAX_DIGITS;
    }
  }
  if (p < end && (*p | 0x20) == 'e') {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      negative = *p == '-';
      ++p;
    }
    i32 exp_num = 0;
    while (p < end && is_digit(*p)) {
      if (exp_num < 0x10000) exp_num = 10 * exp_num + (*p - '0');
      ++p;
    }
    d.decimal_point += negative ? -exp_num : exp_num;
  }
  return d;
}

}  // namespace orva::num::imp::dec2flt::decimal_seq
