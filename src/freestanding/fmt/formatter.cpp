// The padding primitives every value formatter ends in.
#include <orva/char/encode.hpp>
#include <orva/fmt.hpp>
#include <orva/support/copy_short.hpp>
#include <orva/num/imp/fmt.hpp>
#include <orva/str/count.hpp>

#include "freestanding/fmt/count.hpp"
#include "freestanding/fmt/pad.hpp"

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

// Short copies (copy_short) and runs as a few fixed-size moves instead of library calls.
// Runs write a whole 32-byte block, so their buffers keep 32 spare bytes.
constexpr usize SLACK = 32;
ORVA_INLINE u8* run(u8* p, u8 b, usize n) {
  if (ORVA_LIKELY(n <= SLACK))
    __builtin_memset(p, b, SLACK);
  else
    __builtin_memset(p, b, n);
  return p + n;
}

// A fill character in UTF-8, and n of them into a buffer.
struct Fill {
  u8 bytes[4];
  usize len;
  explicit Fill(u32 c) : len(char_::encode_utf8_raw_unchecked(c, bytes)) {}
  u8* put(u8* p, usize n) const {
    if (len == 1) return run(p, bytes[0], n);
    for (usize i = 0; i < n; ++i, p += len) __builtin_memcpy(p, bytes, 4);
    return p;
  }
};

// Padded text no longer than this is assembled and handed to the sink in one
// piece; longer runs of fill go a block at a time. The text is the same as
// one character per call would give.
constexpr usize ASSEMBLED = 256;
constexpr usize FILL_BLOCK = 64;

Result write_fill(Write out, const Fill& fill, usize n) {
  if (n == 0) return RESULT_OK;
  u8 block[FILL_BLOCK + SLACK];
  const usize per_block = FILL_BLOCK / fill.len;
  fill.put(block, n < per_block ? n : per_block);
  while (n > 0) {
    const usize k = n < per_block ? n : per_block;
    if (out.write_str(Str(reinterpret_cast<const char*>(block), k * fill.len)).is_err())
      return RESULT_ERR;
    n -= k;
  }
  return RESULT_OK;
}

ORVA_INLINE u8* put_str(u8* p, Str s) {
  copy_short(p, s.ptr, s.len);
  return p + s.len;
}

ORVA_INLINE Result write_assembled(Write out, const u8* start, const u8* end) {
  return out.write_str(Str(reinterpret_cast<const char*>(start), static_cast<usize>(end - start)));
}

// `before` fill characters, the sign (ASCII, or 0 for none), the prefix if
// any, `zeros` zeros, the body and `after` fill characters: assembled when
// short enough, else piece by piece with the fill in blocks.
Result write_padded(Write out, const Fill& fill, usize before, usize after, u32 sign,
                    const Str* prefix, usize zeros, Str body) {
  const usize pieces =
      (sign != 0 ? 1 : 0) + (prefix != nullptr ? prefix->len : 0) + zeros + body.len;
  if (pieces <= ASSEMBLED && (before + after) * fill.len <= ASSEMBLED - pieces) {
    u8 buf[ASSEMBLED + SLACK];
    u8* p = fill.put(buf, before);
    if (sign != 0) *p++ = static_cast<u8>(sign);
    if (prefix != nullptr) p = put_str(p, *prefix);
    p = put_str(run(p, '0', zeros), body);
    p = fill.put(p, after);
    return write_assembled(out, buf, p);
  }
  if (write_fill(out, fill, before).is_err()) return RESULT_ERR;
  const char sign_char = static_cast<char>(sign);
  if (sign != 0 && out.write_str(Str(&sign_char, 1)).is_err()) return RESULT_ERR;
  if (prefix != nullptr && out.write_str(*prefix).is_err()) return RESULT_ERR;
  if (write_fill(out, Fill('0'), zeros).is_err()) return RESULT_ERR;
  if (out.write_str(body).is_err()) return RESULT_ERR;
  return write_fill(out, fill, after);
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
  // The usual shape, a short text padded with an ASCII fill to a small
  // width, is assembled in a block of fill and handed over in one piece.
  constexpr usize SHORT = 64;
  const u32 fill = options.get_fill();
  if (ORVA_LIKELY((options.flags & FormattingOptions::PRECISION_GIVEN) == 0 && fill < 0x80 &&
                  s.len <= SHORT && options.width <= SHORT)) {
    const usize width = options.width;
    const usize chars = detail::char_count(s);
    if (chars >= width) return fm.buf.write_str(s);
    const usize d = width - chars;
    const usize before = fill_before(options.get_align(), d, Align::Left);
    u8 buf[2 * SHORT];
    __builtin_memset(buf, static_cast<int>(fill), sizeof buf);
    copy_short(buf + before, s.ptr, s.len);
    return write_assembled(fm.buf, buf, buf + d + s.len);
  }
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
  return write_padded(fm.buf, Fill(options.get_fill()), before, d - before, 0, nullptr, 0, s);
}

}  // namespace

Result Formatter::pad(Str s) {
  if (ORVA_LIKELY((options.flags &
                   (FormattingOptions::WIDTH_GIVEN | FormattingOptions::PRECISION_GIVEN)) == 0))
    return buf.write_str(s);
  return pad_slow(*this, s);
}

namespace detail {

// Everything pad_integral does past its first test: sign, prefix, and
// padding when a width is in force. The usual shapes (an ASCII fill, a short
// result) are assembled right here.
namespace {

ORVA_NOINLINE Result pad_integral_padded(Formatter& fm, u32 sign, const Str* pre, usize total,
                                         Str digits);

}  // namespace

Result pad_integral_slow(Formatter& fm, bool non_negative, Str prefix, Str digits) {
  const u32 flags = fm.options.flags;
  const u32 sign = !non_negative ? u32{'-'} : (flags & FormattingOptions::SIGN_PLUS) ? u32{'+'} : 0;
  // The prefix is written, and counted, only in the alternate form.
  const Str* pre = (flags & FormattingOptions::ALTERNATE) ? &prefix : nullptr;
  usize total = digits.len + (sign != 0 ? 1 : 0);
  if (pre != nullptr) total += char_count(*pre);
  // Nothing to pad (a sign or prefix is what brought us here): the pieces in
  // one short block.
  constexpr usize SHORT = 64;
  const usize pre_len = pre != nullptr ? pre->len : 0;
  if (total >= fm.options.width && pre_len <= SHORT && digits.len <= SHORT) {
    u8 buf[1 + 2 * SHORT];
    u8* p = buf;
    if (sign != 0) *p++ = static_cast<u8>(sign);
    copy_short(p, prefix.ptr, pre_len);
    p += pre_len;
    copy_short(p, digits.ptr, digits.len);
    return write_assembled(fm.buf, buf, p + digits.len);
  }
  return pad_integral_padded(fm, sign, pre, total, digits);
}

namespace {

Result pad_integral_padded(Formatter& fm, u32 sign, const Str* pre, usize total, Str digits) {
  FormattingOptions& options = fm.options;
  const u32 flags = options.flags;
  const usize width = options.width;
  usize before = 0, after = 0;
  u32 fill = ' ';
  if (total < width) {
    const usize d = width - total;
    if (flags & FormattingOptions::SIGN_AWARE_ZERO_PAD) {
      // Zeros always go between sign/prefix and digits; the options are
      // those of zero padding while it writes.
      const FormattingOptions saved = options;
      options.flags = zero_pad_flags(flags);
      if (write_padded(fm.buf, Fill(' '), 0, 0, sign, pre, d, digits).is_err()) return RESULT_ERR;
      options = saved;
      return RESULT_OK;
    }
    before = fill_before(options.get_align(), d, Align::Right);
    after = d - before;
    fill = options.get_fill();
  }
  const usize pre_len = pre != nullptr ? pre->len : 0;
  if (fill < 0x80 && before + after + pre_len + digits.len < ASSEMBLED) {
    u8 buf[ASSEMBLED + SLACK];
    u8* p = run(buf, static_cast<u8>(fill), before);
    if (sign != 0) *p++ = static_cast<u8>(sign);
    if (pre != nullptr) p = put_str(p, *pre);
    p = run(put_str(p, digits), static_cast<u8>(fill), after);
    return write_assembled(fm.buf, buf, p);
  }
  return write_padded(fm.buf, Fill(fill), before, after, sign, pre, 0, digits);
}

}  // namespace

}  // namespace detail

Result Formatter::pad_integral(bool non_negative, Str prefix, Str digits) {
  // The common call: no width, no sign, no prefix.
  if (ORVA_LIKELY(non_negative && options.width == 0 &&
                  (options.flags & (FormattingOptions::SIGN_PLUS | FormattingOptions::ALTERNATE)) ==
                      0))
    return buf.write_str(digits);
  return detail::pad_integral_slow(*this, non_negative, prefix, digits);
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
    const Fill fill(options.get_fill());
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
