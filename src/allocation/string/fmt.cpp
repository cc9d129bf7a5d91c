// The string as a text sink, and the display forms of strings and their
// conversion errors.
#include <orva/borrow.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/string.hpp>

namespace orva::string {

// OK whatever the length: push_str hands back no error that could be passed on.
fmt::Result String::write_str(Str s) {
  push_str(s);
  return fmt::RESULT_OK;
}

fmt::Result String::write_char(u32 c) {
  push(char32_t(c));
  return fmt::RESULT_OK;
}

// Hands this string to fmt::write as the sink, so the formatted pieces are appended behind what it
// already holds.
fmt::Result String::write_fmt(fmt::Arguments a) { return fmt::write(as_write(), a); }

}  // namespace orva::string

namespace orva::fmt {

// Goes through pad rather than write_str, so that a width or fill in the format applies to the
// text.
Result Display<string::String>::fmt(const string::String& s, Formatter& f) {
  return f.pad(s.as_str());
}

Result Display<borrow::Cow<Str>>::fmt(const borrow::Cow<Str>& c, Formatter& f) {
  return f.pad(c.as_str());
}

// Shows only the validation error; the rejected bytes that e also carries are not printed.
Result Display<string::FromUtf8Error>::fmt(const string::FromUtf8Error& e, Formatter& f) {
  return Display<str::Utf8Error>::fmt(e.error, f);
}

Result Display<string::FromUtf16Error>::fmt(const string::FromUtf16Error& e, Formatter& f) {
  return f.pad(e.kind == string::FromUtf16Error::Kind::LoneSurrogate
                   ? Str("invalid utf-16: lone surrogate found")
                   : Str("invalid utf-16: odd number of bytes"));
}

// Uses the debug form of the plain text, so owned and borrowed strings print alike.
Result Debug<string::String>::fmt(const string::String& s, Formatter& f) {
  return Debug<Str>::fmt(s.as_str(), f);
}

Result Debug<borrow::Cow<Str>>::fmt(const borrow::Cow<Str>& c, Formatter& f) {
  return Debug<Str>::fmt(c.as_str(), f);
}

Result Debug<string::Drain>::fmt(const string::Drain& d, Formatter& f) {
  // Only what has not been taken yet is shown: with "lo" left, the output is Drain("lo").
  Str rest = d.as_str();
  return f.debug_tuple("Drain").field(rest).finish();
}

Result Debug<string::IntoChars>::fmt(const string::IntoChars& c, Formatter& f) {
  Str rest = c.as_str();
  return f.debug_tuple("IntoChars").field(rest).finish();
}

}  // namespace orva::fmt
