#include <orva/ffi/os_str.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking.hpp>
#include <orva/str/converts.hpp>
#include <orva/str/validations.hpp>

namespace orva::sys::os_str::bytes {

Option<Str> Slice::to_str() const {
  auto r = str::from_utf8(inner_);
  if (r.is_err()) return None;
  return r.value();
}

borrow::Cow<Str> Slice::to_string_lossy() const { return string::String::from_utf8_lossy(inner_); }

Buf Slice::to_owned() const {
  return Buf(vec::Vec<u8>::from_slice(orva::Slice<const u8>(inner_.ptr, inner_.len)));
}

// Index i may split the string when it is an end, when a neighbouring byte
// is ASCII, when a complete UTF-8 character starts at i, or when one ends at
// i. Everything else (inside a character, or between invalid bytes that form
// no character) is refused, so splitting never manufactures a new sequence.
bool Slice::is_public_boundary(usize i) const {
  const usize n = inner_.len;
  if (i == 0 || i == n) return true;
  if (i > n) return false;
  if (inner_[i - 1] < 0x80 || inner_[i] < 0x80) return true;
  usize tail = n - i < 4 ? n - i : 4;
  auto after = str::validations::run_utf8_validation(inner_.sub(i, i + tail));
  if (after.is_ok() || after.error().valid_up_to() > 0) return true;
  usize max_k = i < 4 ? i : 4;
  for (usize k = 2; k <= max_k; ++k)
    if (str::validations::run_utf8_validation(inner_.sub(i - k, i)).is_ok()) return true;
  return false;
}

Halves Slice::split_at(usize index) const {
  if (!is_public_boundary(index))
    panicking::panic_fmt(fmt::format_args<"byte index {} is not an OsStr boundary">(index),
                         ORVA_LOCATION());
  return Halves{Slice(inner_.first(index)), Slice(inner_.from(index))};
}

namespace {
Buf map_ascii(Bytes b, u8 lo, u8 hi) {
  auto v = vec::Vec<u8>::from_slice(orva::Slice<const u8>(b.ptr, b.len));
  u8* p = v.data();
  for (usize i = 0; i < v.len(); ++i)
    if (p[i] >= lo && p[i] <= hi) p[i] ^= 0x20;
  return Buf(std::move(v));
}
u8 lower(u8 c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }
}  // namespace

Buf Slice::to_ascii_lowercase() const { return map_ascii(inner_, 'A', 'Z'); }
Buf Slice::to_ascii_uppercase() const { return map_ascii(inner_, 'a', 'z'); }

bool Slice::eq_ignore_ascii_case(Slice other) const {
  if (inner_.len != other.inner_.len) return false;
  for (usize i = 0; i < inner_.len; ++i)
    if (lower(inner_[i]) != lower(other.inner_[i])) return false;
  return true;
}

Result<string::String, Buf> Buf::into_string() && {
  if (str::validations::run_utf8_validation(Bytes(inner_.data(), inner_.len())).is_err())
    return Err{std::move(*this)};
  return string::String::from_utf8_unchecked(std::move(inner_));
}

Buf::Boxed Buf::into_boxed_os_str() && {
  if (inner_.capacity() > inner_.len()) inner_.buf.shrink_to_fit(inner_.len(), vec::Vec<u8>::ELEM);
  u8* p;
  usize len, cap;
  inner_.into_raw_parts(p, len, cap);
  return Boxed{p, len};
}

}  // namespace orva::sys::os_str::bytes

namespace orva::fmt {

Result Display<ffi::OsStr>::fmt(const ffi::OsStr& s, Formatter& f) {
  borrow::Cow<Str> text = s.to_string_lossy();
  return f.pad(text.as_str());
}

}  // namespace orva::fmt

#include <orva/char/escape.hpp>
#include <orva/str/lossy.hpp>

namespace orva::fmt {

// Valid runs are written as they are except for the characters that need an
// escape; invalid bytes become \xNN.
Result Debug<ffi::OsStr>::fmt(const ffi::OsStr& s, Formatter& f) {
  if (f.write_char('"').is_err()) return RESULT_ERR;
  str::Utf8Chunks chunks(s.as_encoded_bytes());
  while (auto chunk = chunks.next()) {
    Str valid = chunk->valid;
    const u8* p = reinterpret_cast<const u8*>(valid.ptr);
    const u8* end = p + valid.len;
    const u8* from = p;
    while (p < end) {
      const u8* at = p;
      char32_t c = str::validations::next_code_point(p);
      // As for text: double quotes escaped, single quotes left alone.
      auto esc = char_::escape_debug_ext(c, {true, false, true});
      if (!esc.is_literal()) {
        if (f.write_str(Str(reinterpret_cast<const char*>(from), static_cast<usize>(at - from)))
                .is_err())
          return RESULT_ERR;
        while (auto e = esc.next())
          if (f.write_char(*e).is_err()) return RESULT_ERR;
        from = p;
      }
    }
    if (f.write_str(Str(reinterpret_cast<const char*>(from), static_cast<usize>(end - from)))
            .is_err())
      return RESULT_ERR;
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (usize i = 0; i < chunk->invalid.len; ++i) {
      u8 byte = chunk->invalid[i];
      char x[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 15]};
      if (f.write_str(Str(x, 4)).is_err()) return RESULT_ERR;
    }
  }
  return f.write_char('"');
}

}  // namespace orva::fmt
