/*
 * Handles text that may hold lone surrogates, each stored in a three-byte form, and converts it
 * from 16-bit units and into UTF-8 strings. The lossy conversions and the display form step
 * through the text with next_surrogate and put U+FFFD in place of each hit; text without a hit
 * passes through unchanged. known_utf8 tells the owned conversions that a buffer holds no
 * surrogates, so they can skip the scan. Code that adds bytes of unknown content has to clear it.
 */
#include <orva/char/encode.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/wtf8.hpp>

namespace orva::wtf8 {

namespace {
// U+FFFD in UTF-8, three bytes like a surrogate form, so one can overwrite the other in place.
constexpr u8 REPLACEMENT[3] = {0xEF, 0xBF, 0xBD};
}

// A surrogate form is ED followed by A0..BF; ED 80..9F is an ordinary
// character below U+D800.
Option<usize> Wtf8::next_surrogate(usize from) const {
  // Stepping by single bytes is enough, as continuation bytes lie in 80..BF and ED can only be a
  // lead byte. The bound i + 1 < len keeps the second byte in range, also for empty text.
  for (usize i = from; i + 1 < len; ++i) {
    if (ptr[i] == 0xED && ptr[i + 1] >= 0xA0) return i;
  }
  return None;
}

borrow::Cow<Str> Wtf8::to_string_lossy() const {
  Option<usize> s = next_surrogate(0);
  if (!s) return borrow::Cow<Str>::borrowed(Str::from_utf8_unchecked(as_bytes()));
  // The exact final size, since each replacement is as long as what it replaces.
  string::String out = string::String::with_capacity(len);
  usize pos = 0;
  while (s) {
    out.push_str(Str::from_utf8_unchecked(Bytes(ptr + pos, *s - pos)));
    out.push_str(Str(reinterpret_cast<const char*>(REPLACEMENT), 3));
    // Skips the surrogate form: ED A0 80 at offset 1 makes the next run start at 4.
    pos = *s + 3;
    s = next_surrogate(pos);
  }
  out.push_str(Str::from_utf8_unchecked(Bytes(ptr + pos, len - pos)));
  return borrow::Cow<Str>::owned(static_cast<string::String&&>(out));
}

Wtf8Buf Wtf8::to_owned() const {
  Wtf8Buf b;
  b.bytes = vec::Vec<u8>::from_slice(Slice<const u8>(ptr, len));
  // The bytes are copied without a scan, so later conversions have to look for surrogates
  // themselves.
  b.known_utf8 = false;
  return b;
}

void Wtf8::clone_into(Wtf8Buf& target) const {
  target.bytes.set_len(0);
  target.bytes.extend_from_slice(Slice<const u8>(ptr, len));
  target.known_utf8 = false;
}

Wtf8 Wtf8::slice_at(usize begin, usize end, const panic::Location& loc) const {
  // The range checks come first, so the boundary checks see no index beyond len.
  if (begin > len || end > len || begin > end || !is_code_point_boundary(begin) ||
      !is_code_point_boundary(end))
    slice_error_fail(*this, begin, end, loc);
  return Wtf8{ptr + begin, end - begin};
}

// Repeats the checks of slice_at in order to name the one that failed; what remains at the end is
// a boundary error.
void slice_error_fail(Wtf8 s, usize begin, usize end, const panic::Location& loc) {
  if (begin > s.len)
    panicking::panic_fmt(
        fmt::format_args<"start byte index {} is out of bounds for string of length {}">(begin,
                                                                                         s.len),
        loc);
  if (end > s.len)
    panicking::panic_fmt(
        fmt::format_args<"end byte index {} is out of bounds for string of length {}">(end, s.len),
        loc);
  if (begin > end)
    panicking::panic_fmt(fmt::format_args<"byte range starts at {} but ends at {}">(begin, end),
                         loc);
  // If begin is a boundary, end must be the bad index.
  const usize at = s.is_code_point_boundary(begin) ? end : begin;
  panicking::panic_fmt(fmt::format_args<"byte index {} is not a code point boundary">(at), loc);
}

Wtf8Buf Wtf8Buf::from_wide(Slice<const u16> units) {
  Wtf8Buf b = with_capacity(units.len);
  usize i = 0;
  while (i < units.len) {
    u32 u = units.ptr[i++];
    if (u >= 0xD800 && u <= 0xDBFF && i < units.len && units.ptr[i] >= 0xDC00 &&
        units.ptr[i] <= 0xDFFF) {
      // Joins a pair into one character: D801 DC37 gives 0x10000 + 0x400 + 0x37 = 0x10437.
      u = 0x10000 + ((u - 0xD800) << 10) + (u32(units.ptr[i++]) - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without a partner is still stored, so the buffer is no longer valid UTF-8.
      b.known_utf8 = false;
    }
    b.push_code_point_unchecked(u);
  }
  return b;
}

// Accepts surrogates and leaves known_utf8 alone; the caller must clear the flag for them, as
// from_wide does.
void Wtf8Buf::push_code_point_unchecked(u32 code_point) {
  bytes.reserve(4);
  usize n = char_::encode_utf8_raw_unchecked(code_point, bytes.data() + bytes.len());
  bytes.set_len(bytes.len() + n);
}

Result<string::String, Wtf8Buf> Wtf8Buf::into_string() && {
  if (known_utf8 || as_slice().is_utf8())
    return string::String::from_utf8_unchecked(static_cast<vec::Vec<u8>&&>(bytes));
  // The buffer moves into the error, so the caller keeps the text.
  return Err{static_cast<Wtf8Buf&&>(*this)};
}

string::String Wtf8Buf::into_string_lossy() && {
  if (!known_utf8) {
    Wtf8 s = as_slice();
    // Overwriting three bytes with three moves nothing, so the view s and the later offsets stay
    // valid.
    for (Option<usize> at = s.next_surrogate(0); at; at = s.next_surrogate(*at + 3))
      __builtin_memcpy(bytes.data() + *at, REPLACEMENT, 3);
  }
  return string::String::from_utf8_unchecked(static_cast<vec::Vec<u8>&&>(bytes));
}

}  // namespace orva::wtf8

namespace orva::fmt {

Result Display<wtf8::Wtf8>::fmt(const wtf8::Wtf8& s, Formatter& f) {
  Option<usize> at = s.next_surrogate(0);
  // Only text without surrogates goes through pad; otherwise the pieces are written directly and a
  // width has no effect.
  if (!at) return f.pad(Str::from_utf8_unchecked(s.as_bytes()));
  usize pos = 0;
  while (at) {
    if (f.write_str(Str::from_utf8_unchecked(Bytes(s.ptr + pos, *at - pos))).is_err())
      return RESULT_ERR;
    if (f.write_str("\xEF\xBF\xBD").is_err()) return RESULT_ERR;
    pos = *at + 3;
    at = s.next_surrogate(pos);
  }
  return f.write_str(Str::from_utf8_unchecked(Bytes(s.ptr + pos, s.len - pos)));
}

}  // namespace orva::fmt
