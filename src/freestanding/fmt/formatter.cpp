// The padding primitives every value formatter ends in.
#include <orva/fmt.hpp>
#include <orva/num/imp/fmt.hpp>
#include <orva/str/count.hpp>

#include "freestanding/fmt/count.hpp"

namespace orva::fmt {

using Align = FormattingOptions::Alignment;

namespace {

// Bits that survive when zero padding rewrites fill and alignment: sign,
// alternate, zero, debug-hex, width/precision given, and the reserved bit.
constexpr u32 KEPT_BY_ZERO_PAD = 0x1FE00000u | FormattingOptions::RESERVED;

ORVA_INLINE u32 zero_pad_flags(u32 flags) {
  return (flags & KEPT_BY_ZERO_PAD) | u32{'0'} |
         (static_cast<u32>(Align::Right) << FormattingOptions::ALIGN_SHIFT);
}

Result write_fill(Write out, u32 fill, usize n) {
  for (usize i = 0; i < n; ++i)
    if (out.write_char(fill).is_err()) return RESULT_ERR;
  return RESULT_OK;
}

// The sign character if any, then the prefix if any.
Result write_prefix(Write out, u32 sign, const Str* prefix) {
  if (sign != 0 && out.write_char(sign).is_err()) return RESULT_ERR;
  if (prefix != nullptr) return out.write_str(*prefix);
  return RESULT_OK;
}

// Fill characters before the content for a deficit of d.
ORVA_INLINE usize fill_before(Align a, usize d, Align unknown_as) {
  if (a == Align::Unknown) a = unknown_as;
  switch (a) {
    case Align::Left:
      return 0;
    case Align::Right:
      return d;
    case Align::Center:
      return d / 2;
    default:
      return 0;
  }
}

}  // namespace

namespace {

// pad under a width or a precision; out of line so that the plain call does
// not pay for this frame.
ORVA_NOINLINE Result pad_slow(Formatter& fm, Str s) {
  const FormattingOptions& options = fm.options;
  usize chars;
  if (options.flags & FormattingOptions::PRECISION_GIVEN) {
    // Longest prefix of at most `precision` characters, stepping by lead byte.
    const usize max = options.precision;
    usize i = 0;
    chars = 0;
    while (chars < max && i < s.len) {
      u8 c = static_cast<u8>(s.ptr[i]);
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++chars;
    }
    if (i < s.len) s.len = i;
  } else {
    chars = detail::char_count(s);
  }

  const usize width = options.width;
  if (chars >= width) return fm.buf.write_str(s);
  const usize d = width - chars;
  const usize before = fill_before(options.get_align(), d, Align::Left);
  const u32 fill = options.get_fill();
  if (write_fill(fm.buf, fill, before).is_err()) return RESULT_ERR;
  if (fm.buf.write_str(s).is_err()) return RESULT_ERR;
  return write_fill(fm.buf, fill, d - before);
}

}  // namespace

Result Formatter::pad(Str s) {
  if (ORVA_LIKELY((options.flags &
                   (FormattingOptions::WIDTH_GIVEN | FormattingOptions::PRECISION_GIVEN)) == 0))
    return buf.write_str(s);
  return pad_slow(*this, s);
}

namespace {

// Everything pad_integral does once a width is in force; kept out of line so
// the common no-width call stays a few instructions.
ORVA_NOINLINE Result pad_integral_padded(Formatter& fm, u32 sign, const Str* pre, Str digits) {
  FormattingOptions& options = fm.options;
  const u32 flags = options.flags;
  usize total = digits.len + (sign != 0 ? 1 : 0);
  if (pre != nullptr) total += detail::char_count(*pre);

  const usize width = options.width;
  if (total >= width) {
    if (write_prefix(fm.buf, sign, pre).is_err()) return RESULT_ERR;
    return fm.buf.write_str(digits);
  }
  const usize d = width - total;

  if (flags & FormattingOptions::SIGN_AWARE_ZERO_PAD) {
    // Zeros always go between sign/prefix and digits.
    const FormattingOptions saved = options;
    options.flags = zero_pad_flags(flags);
    if (write_prefix(fm.buf, sign, pre).is_err()) return RESULT_ERR;
    if (write_fill(fm.buf, '0', d).is_err()) return RESULT_ERR;
    if (fm.buf.write_str(digits).is_err()) return RESULT_ERR;
    options = saved;
    return RESULT_OK;
  }

  const usize before = fill_before(options.get_align(), d, Align::Right);
  const u32 fill = options.get_fill();
  if (write_fill(fm.buf, fill, before).is_err()) return RESULT_ERR;
  if (write_prefix(fm.buf, sign, pre).is_err()) return RESULT_ERR;
  if (fm.buf.write_str(digits).is_err()) return RESULT_ERR;
  return write_fill(fm.buf, fill, d - before);
}

}  // namespace

// Sign, prefix and digits without padding, or the padded path.
ORVA_NOINLINE static Result pad_integral_general(Formatter& fm, bool non_negative, Str prefix,
                                                 Str digits) {
  const u32 flags = fm.options.flags;
  const u32 sign = !non_negative ? u32{'-'} : (flags & FormattingOptions::SIGN_PLUS) ? u32{'+'} : 0;
  // The prefix is written, and counted, only in the alternate form.
  const Str* pre = (flags & FormattingOptions::ALTERNATE) ? &prefix : nullptr;
  if (fm.options.width == 0) {
    if (write_prefix(fm.buf, sign, pre).is_err()) return RESULT_ERR;
    return fm.buf.write_str(digits);
  }
  return pad_integral_padded(fm, sign, pre, digits);
}

Result Formatter::pad_integral(bool non_negative, Str prefix, Str digits) {
  // The common call: no width, no sign, no prefix.
  if (ORVA_LIKELY(non_negative && options.width == 0 &&
                  (options.flags & (FormattingOptions::SIGN_PLUS | FormattingOptions::ALTERNATE)) ==
                      0))
    return buf.write_str(digits);
  return pad_integral_general(*this, non_negative, prefix, digits);
}

Result Formatter::write_formatted_parts(const num::imp::fmt::Formatted& formatted) {
  using num::imp::fmt::Part;
  // The usual number is assembled once and handed over in one piece; only
  // long runs of zeros (large precisions and exponents) go part by part.
  constexpr usize ASSEMBLED = 128;
  if (formatted.len() <= ASSEMBLED) {
    u8 text[ASSEMBLED];
    const Option<usize> n = formatted.write(MutBytes(text, ASSEMBLED));
    return buf.write_str(Str(reinterpret_cast<const char*>(text), *n));
  }
  static constexpr char ZEROES[65] =
      "0000000000000000000000000000000000000000000000000000000000000000";
  if (formatted.sign.len != 0 && buf.write_str(formatted.sign).is_err()) return RESULT_ERR;
  for (const Part& part : formatted.parts) {
    switch (part.kind) {
      case Part::Kind::Zeroes: {
        usize n = part.zeroes;
        while (n > 64) {
          if (buf.write_str(Str(ZEROES, 64)).is_err()) return RESULT_ERR;
          n -= 64;
        }
        if (n > 0 && buf.write_str(Str(ZEROES, n)).is_err()) return RESULT_ERR;
        break;
      }
      case Part::Kind::Number: {
        char tmp[5];
        usize len = part.len();
        u16 v = part.number;
        for (usize i = len; i > 0; --i) {
          tmp[i - 1] = static_cast<char>('0' + v % 10);
          v /= 10;
        }
        if (buf.write_str(Str(tmp, len)).is_err()) return RESULT_ERR;
        break;
      }
      case Part::Kind::Text:
        if (buf.write_str(Str::from_utf8_unchecked(part.text)).is_err()) return RESULT_ERR;
        break;
    }
  }
  return RESULT_OK;
}

Result Formatter::pad_formatted_parts(const num::imp::fmt::Formatted& formatted) {
  if (options.width == 0) return write_formatted_parts(formatted);

  num::imp::fmt::Formatted copy = formatted;
  const FormattingOptions saved = options;
  usize width = options.width;
  if (options.flags & FormattingOptions::SIGN_AWARE_ZERO_PAD) {
    // The sign goes first and the zeros after it.
    if (buf.write_str(copy.sign).is_err()) return RESULT_ERR;
    width = width > copy.sign.len ? width - copy.sign.len : 0;
    copy.sign = Str("");
    options.flags = zero_pad_flags(options.flags);
  }

  const usize len = copy.len();
  Result r = RESULT_OK;
  if (len < width) {
    const usize d = width - len;
    const usize before = fill_before(options.get_align(), d, Align::Right);
    const u32 fill = options.get_fill();
    if (write_fill(buf, fill, before).is_err()) return RESULT_ERR;
    if (write_formatted_parts(copy).is_err()) return RESULT_ERR;
    r = write_fill(buf, fill, d - before);
  } else {
    r = write_formatted_parts(copy);
  }
  if (r.is_err()) return r;
  options = saved;
  return RESULT_OK;
}

Result pointer_fmt_inner(usize address, Formatter& f) {
  const FormattingOptions saved = f.options;
  if (f.options.flags & FormattingOptions::ALTERNATE) {
    f.options.flags |= FormattingOptions::SIGN_AWARE_ZERO_PAD;
    if (!(f.options.flags & FormattingOptions::WIDTH_GIVEN)) {
      f.options.flags |= FormattingOptions::WIDTH_GIVEN;
      f.options.width = 18;  // "0x" and 16 digits
    }
  }
  f.options.flags |= FormattingOptions::ALTERNATE;

  char buf[16];
  char* end = buf + sizeof buf;
  char* cur = end;
  usize x = address;
  do {
    *--cur = "0123456789abcdef"[x & 0xF];
    x >>= 4;
  } while (x != 0);
  Result r = f.pad_integral(true, Str("0x"), Str(cur, static_cast<usize>(end - cur)));
  f.options = saved;
  return r;
}

}  // namespace orva::fmt
