// The string as a text sink, and the display forms of strings and their
// conversion errors.
#include <orva/borrow.hpp>
#include <orva/string.hpp>

namespace orva::string {

fmt::Result String::write_str(Str s) {
  push_str(s);
  return fmt::kOk;
}

fmt::Result String::write_char(u32 c) {
  push(char32_t(c));
  return fmt::kOk;
}

fmt::Result String::write_fmt(fmt::Arguments a) { return fmt::write(as_write(), a); }

}  // namespace orva::string

namespace orva::fmt {

Result Display<string::String>::fmt(const string::String& s, Formatter& f) { return f.pad(s.as_str()); }

Result Display<borrow::Cow<Str>>::fmt(const borrow::Cow<Str>& c, Formatter& f) { return f.pad(c.as_str()); }

Result Display<string::FromUtf8Error>::fmt(const string::FromUtf8Error& e, Formatter& f) {
  return Display<str::Utf8Error>::fmt(e.error, f);
}

Result Display<string::FromUtf16Error>::fmt(const string::FromUtf16Error& e, Formatter& f) {
  return f.pad(e.kind == string::FromUtf16Error::Kind::LoneSurrogate ? Str("invalid utf-16: lone surrogate found")
                                                                     : Str("invalid utf-16: odd number of bytes"));
}

}  // namespace orva::fmt
