// The legacy scheme: "_ZN" (or "ZN", "__ZN"), length-prefixed elements up to
// "E". Elements carry "$..$" escapes for characters that cannot appear in an
// ELF symbol, and the last element is usually a hash "h" + hex digits.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/num.hpp>
#include <orva/unicode.hpp>

#include "scheme.hpp"

namespace orva::backtrace::demangle::detail {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number of digits is not checked, and a lone "h" passes. The display asks this about the last
// element only.
bool is_hash(Str s) {
  if (s.len == 0 || s[0] != 'h') return false;
  for (usize i = 1; i < s.len; ++i)
    if (!is_hex_digit(s[i])) return false;
  return true;
}

// Reads one element at `pos`: its length digits and that many bytes.
// Returns false when the input runs out or a length is missing or overflows.
bool next_element(Str inner, usize& pos, Str& element) {
  // A length needs at least one digit, so an element list that stops without its "E" fails here
  // instead of running past the end.
  if (pos >= inner.len || inner[pos] < '0' || inner[pos] > '9') return false;
  usize len = 0;
  while (pos < inner.len && inner[pos] >= '0' && inner[pos] <= '9') {
    usize d = static_cast<usize>(inner[pos] - '0');
    if (__builtin_mul_overflow(len, usize{10}, &len) || __builtin_add_overflow(len, d, &len))
      return false;
    ++pos;
  }
  // Comparing with what remains avoids the overflow that pos + len could have; pos is at most
  // inner.len here.
  if (len > inner.len - pos) return false;
  element = inner.sub(pos, pos + len);
  pos += len;
  return true;
}

// The character of a "$u…$" escape: lower-case hex digits naming a scalar
// value that is not a control character.
bool unicode_escape(Str digits, char32_t& out) {
  // Eight hex digits fill 32 bits exactly, so with this limit the accumulation below cannot
  // overflow.
  if (digits.len == 0 || digits.len > 8) return false;
  u32 v = 0;
  for (usize i = 0; i < digits.len; ++i) {
    char c = digits[i];
    u32 d;
    if (c >= '0' && c <= '9') {
      d = static_cast<u32>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<u32>(c - 'a' + 10);
    } else {
      return false;
    }
    v = v * 16 + d;
  }
  // Surrogates and values above 0x10FFFF are not scalar values and must not reach write_char.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  if (unicode::is_control(static_cast<char32_t>(v))) return false;
  out = static_cast<char32_t>(v);
  return true;
}

struct Escape {
  const char* code;
  const char* text;
};
constexpr Escape ESCAPES[] = {{"SP", "@"}, {"BP", "*"}, {"RF", "&"}, {"LT", "<"},
                              {"GT", ">"}, {"LP", "("}, {"RP", ")"}, {"C", ","}};

// Writes one element piece by piece, consuming `rest` from the front. Whatever cannot be
// interpreted stays in `rest` and is written unchanged at the end, so a bad escape never turns
// into an error.
fmt::Result write_element(fmt::Formatter& f, Str rest) {
  // The underscore in front of a leading escape is not part of the name: "_$LT$T$GT$" prints
  // "<T>".
  if (starts_with(rest, "_$")) rest = rest.sub(1, rest.len);
  while (rest.len > 0) {
    if (rest[0] == '.') {
      // Two periods stand for a path separator and a single one for itself, so "a..b" prints
      // "a::b".
      if (rest.len > 1 && rest[1] == '.') {
        if (f.write_str("::").is_err()) return fmt::RESULT_ERR;
        rest = rest.sub(2, rest.len);
      } else {
        if (f.write_str(".").is_err()) return fmt::RESULT_ERR;
        rest = rest.sub(1, rest.len);
      }
      continue;
    }
    if (rest[0] == '$') {
      usize close = 1;
      while (close < rest.len && rest[close] != '$') ++close;
      // Without a closing '$' this is no escape; the remainder is written as it stands.
      if (close == rest.len) break;
      Str code = rest.sub(1, close);
      bool done = false;
      for (const Escape& e : ESCAPES) {
        if (code == Str::from_cstr(e.code)) {
          if (f.write_str(Str::from_cstr(e.text)).is_err()) return fmt::RESULT_ERR;
          done = true;
          break;
        }
      }
      char32_t c;
      // No code in the table starts with 'u', so the two forms cannot collide. "$u7e$" gives 0x7E,
      // printed as "~".
      if (!done && code.len > 0 && code[0] == 'u' && unicode_escape(code.sub(1, code.len), c)) {
        if (f.write_char(c).is_err()) return fmt::RESULT_ERR;
        done = true;
      }
      // An unknown escape ends the interpretation for the rest of the element, including later
      // escapes that would be valid.
      if (!done) break;
      rest = rest.sub(close + 1, rest.len);
      continue;
    }
    usize end = 0;
    while (end < rest.len && rest[end] != '$' && rest[end] != '.') ++end;
    if (f.write_str(rest.sub(0, end)).is_err()) return fmt::RESULT_ERR;
    rest = rest.sub(end, rest.len);
  }
  return f.write_str(rest);
}

}  // namespace

bool recognize_legacy(Str text, DemangleStyle& style, Str& rest) {
  Str inner;
  // Each length test leaves at least two characters after the prefix.
  if (text.len > 4 && starts_with(text, "_ZN")) {
    inner = text.sub(3, text.len);
  } else if (text.len > 3 && starts_with(text, "ZN")) {
    inner = text.sub(2, text.len);
  } else if (text.len > 5 && starts_with(text, "__ZN")) {
    inner = text.sub(4, text.len);
  } else {
    return false;
  }
  if (!is_ascii(inner)) return false;
  usize pos = 0;
  usize elements = 0;
  while (true) {
    if (pos < inner.len && inner[pos] == 'E') {
      ++pos;
      break;
    }
    Str element;
    if (!next_element(inner, pos, element)) return false;
    ++elements;
  }
  // `inner` still includes the "E" and any suffix. The element count is what lets the display stop
  // in front of them.
  style = DemangleStyle{DemangleStyle::Kind::Legacy, inner, elements};
  rest = inner.sub(pos, inner.len);
  return true;
}

fmt::Result write_decimal(fmt::Formatter& f, u64 v) {
  fmt::num::DecimalBuffer b;
  return f.write_str(fmt::num::format_into(v, b));
}

}  // namespace orva::backtrace::demangle::detail

namespace orva::fmt {

Result Display<backtrace::demangle::legacy::Demangle>::fmt(
    const backtrace::demangle::legacy::Demangle& d, Formatter& f) {
  using namespace backtrace::demangle::detail;
  usize pos = 0;
  for (usize i = 0; i < d.elements; ++i) {
    Str element;
    // Recognition walked these elements already.
    if (!next_element(d.inner, pos, element)) return RESULT_ERR;
    // The test comes before the separator is written, so the hash disappears together with its
    // "::". "3foo17h0123456789abcdefE" prints "foo" in alternate mode and "foo::h0123456789abcdef"
    // otherwise.
    if (f.alternate() && i + 1 == d.elements && is_hash(element)) break;
    if (i != 0 && f.write_str("::").is_err()) return RESULT_ERR;
    if (write_element(f, element).is_err()) return RESULT_ERR;
  }
  return RESULT_OK;
}

}  // namespace orva::fmt
