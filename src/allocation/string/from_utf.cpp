// Conversions into strings from bytes that may not be UTF-8 and from UTF-16.
#include <orva/borrow.hpp>
#include <orva/char/decode.hpp>
#include <orva/str/lossy.hpp>
#include <orva/string.hpp>

namespace orva::string {

namespace {

constexpr Str REPLACEMENT = "\xEF\xBF\xBD";

// Appends the chunks of `rest` with U+FFFD for each invalid sequence.
void push_lossy(String& out, Bytes rest) {
  // A chunk is a valid run and the invalid sequence behind it. That sequence is empty when the
  // input ends in valid text, and then no mark is added.
  str::Utf8Chunks chunks(rest);
  while (auto c = chunks.next()) {
    out.push_str(c->valid);
    if (c->invalid.len != 0) out.push_str(REPLACEMENT);
  }
}

}  // namespace

// Validates in place and copies nothing: on success the vector itself becomes the string, on
// failure it moves into the error, so the caller can still get at the bytes.
Result<String, FromUtf8Error> String::from_utf8(vec::Vec<u8>&& v) {
  auto r = str::validations::run_utf8_validation(Bytes(v.data(), v.len()));
  if (r.is_err()) return Err{FromUtf8Error{static_cast<vec::Vec<u8>&&>(v), r.error()}};
  return from_utf8_unchecked(static_cast<vec::Vec<u8>&&>(v));
}

borrow::Cow<Str> String::from_utf8_lossy(Bytes v) {
  str::Utf8Chunks chunks(v);
  auto first = chunks.next();
  // No chunk means empty input, and a first chunk without an invalid sequence means that the whole
  // input is valid. Both cases return a view of v, which must then outlive the result.
  if (!first || first->invalid.len == 0)
    return borrow::Cow<Str>::borrowed(Str::from_utf8_unchecked(v));
  // A starting size, not a bound: a single invalid byte turns into the three bytes of U+FFFD.
  String out = with_capacity(v.len);
  out.push_str(first->valid);
  out.push_str(REPLACEMENT);
  // chunks.source is what next() has not consumed, so the first chunk is not appended twice.
  push_lossy(out, chunks.source);
  return borrow::Cow<Str>::owned(static_cast<String&&>(out));
}

// The vector is consumed either way: kept as the string, or released once
// the lossy copy exists.
String String::from_utf8_lossy_owned(vec::Vec<u8>&& v) {
  vec::Vec<u8> bytes = static_cast<vec::Vec<u8>&&>(v);
  borrow::Cow<Str> c = from_utf8_lossy(Bytes(bytes.data(), bytes.len()));
  // Borrowed means that the input was valid and c points into `bytes`, so the vector can become
  // the string without a copy.
  if (c.is_borrowed()) return from_utf8_unchecked(static_cast<vec::Vec<u8>&&>(bytes));
  return static_cast<borrow::Cow<Str>&&>(c).into_owned();
}

String FromUtf8Error::into_utf8_lossy() {
  // The bytes before valid_prefix_len have passed validation already; they are copied as they are
  // and the chunk scan starts behind them.
  usize good = error.valid_prefix_len;
  String out = String::with_capacity(bytes.capacity());
  out.push_str(Str(reinterpret_cast<const char*>(bytes.data()), good));
  push_lossy(out, Bytes(bytes.data() + good, bytes.len() - good));
  bytes = vec::Vec<u8>();
  return out;
}

namespace {

// Decodes units fetched by `unit(i)`; an unpaired surrogate either fails the
// whole conversion or becomes U+FFFD.
template <typename Unit>
bool decode_units(String& out, usize n, Unit unit, bool lossy) {
  // A lower bound for a full conversion: a single unit gives one to three bytes, a surrogate pair
  // four.
  out.reserve(n);
  usize i = 0;
  while (i < n) {
    u32 u = unit(i++);
    if (u < 0xD800 || u > 0xDFFF) {
      out.push(char32_t(u));
      continue;
    }
    // The unit after a high surrogate is only peeked at. If it is no low surrogate, i stays where
    // it is and the next round decodes that unit by itself.
    if (u <= 0xDBFF && i < n) {
      u32 u2 = unit(i);
      if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
        ++i;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        out.push(char32_t(0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00)));
        continue;
      }
    }
    // out keeps the text decoded so far; the callers drop it and return the error.
    if (!lossy) return false;
    out.push(char_::REPLACEMENT_CHARACTER);
  }
  return true;
}

// Reads unit i byte by byte, so p needs no alignment: the bytes 3D D8 give 0xD83D.
inline u32 le_unit(const u8* p, usize i) { return u32(p[2 * i]) | (u32(p[2 * i + 1]) << 8); }
inline u32 be_unit(const u8* p, usize i) { return (u32(p[2 * i]) << 8) | u32(p[2 * i + 1]); }

}  // namespace

Result<String, FromUtf16Error> String::from_utf16(Slice<const u16> units) {
  String out;
  if (!decode_units(
          out, units.len, [&](usize i) { return u32(units.ptr[i]); }, false))
    return Err{FromUtf16Error{FromUtf16Error::Kind::LoneSurrogate}};
  return out;
}

String String::from_utf16_lossy(Slice<const u16> units) {
  String out;
  decode_units(
      out, units.len, [&](usize i) { return u32(units.ptr[i]); }, true);
  return out;
}

Result<String, FromUtf16Error> String::from_utf16le(Bytes v) {
  if (v.len % 2 != 0) return Err{FromUtf16Error{FromUtf16Error::Kind::OddBytes}};
  // x86-64 is little-endian: aligned input already is a unit array.
  if ((reinterpret_cast<usize>(v.ptr) & 1) == 0)
    return from_utf16(Slice<const u16>(reinterpret_cast<const u16*>(v.ptr), v.len / 2));
  String out;
  if (!decode_units(
          out, v.len / 2, [&](usize i) { return le_unit(v.ptr, i); }, false))
    return Err{FromUtf16Error{FromUtf16Error::Kind::LoneSurrogate}};
  return out;
}

// Has no shortcut for aligned input as from_utf16le does, since the two bytes of each unit have to
// be swapped.
Result<String, FromUtf16Error> String::from_utf16be(Bytes v) {
  if (v.len % 2 != 0) return Err{FromUtf16Error{FromUtf16Error::Kind::OddBytes}};
  String out;
  if (!decode_units(
          out, v.len / 2, [&](usize i) { return be_unit(v.ptr, i); }, false))
    return Err{FromUtf16Error{FromUtf16Error::Kind::LoneSurrogate}};
  return out;
}

String String::from_utf16le_lossy(Bytes v) {
  String out;
  decode_units(
      out, v.len / 2, [&](usize i) { return le_unit(v.ptr, i); }, true);
  // The odd last byte is half a unit and becomes one U+FFFD: 41 00 42 gives "A" and the mark.
  if (v.len % 2 != 0) out.push(char_::REPLACEMENT_CHARACTER);
  return out;
}

String String::from_utf16be_lossy(Bytes v) {
  String out;
  decode_units(
      out, v.len / 2, [&](usize i) { return be_unit(v.ptr, i); }, true);
  if (v.len % 2 != 0) out.push(char_::REPLACEMENT_CHARACTER);
  return out;
}

}  // namespace orva::string
