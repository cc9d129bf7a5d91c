#include <orva/char/convert.hpp>
#include <orva/str/validations.hpp>

namespace orva::char_::convert {

// The text is UTF-8, so the first lead byte gives the length of the first
// character; anything after it is a second character.
Result<char32_t, ParseCharError> from_str(Str s) {
  if (s.len == 0) return Err{ParseCharError{ParseCharError::Kind::EmptyString}};
  const u8* p = reinterpret_cast<const u8*>(s.ptr);
  if (str::validations::utf8_char_width(*p) != s.len)
    return Err{ParseCharError{ParseCharError::Kind::TooManyChars}};
  return str::validations::next_code_point(p);
}

}  // namespace orva::char_::convert

namespace orva::fmt {

Result Display<char_::CharTryFromError>::fmt(const char_::CharTryFromError&, Formatter& f) {
  return f.pad("converted integer out of range for `char`");
}

Result Display<char_::TryFromCharError>::fmt(const char_::TryFromCharError&, Formatter& f) {
  return f.pad("unicode code point out of range");
}

Result Display<char_::ParseCharError>::fmt(const char_::ParseCharError& e, Formatter& f) {
  return f.pad(e.kind == char_::ParseCharError::Kind::EmptyString
                   ? Str("cannot parse char from empty string")
                   : Str("too many characters in string"));
}

}  // namespace orva::fmt
