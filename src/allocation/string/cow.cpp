/*
 * Gives a text that is either borrowed or owned its copy-on-write operations: taking it out as a
 * string, editing it in place and appending to it. A borrowed text is copied when an edit or an
 * owned result needs a buffer, while an owned one hands over or reuses the buffer it has.
 */
#include <orva/borrow.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::borrow {

// to_mut views a Cow as a String, which needs the vector at the string's own address.
static_assert(offsetof(string::String, vec) == 0);

string::String Cow<Str>::into_owned() && {
  if (is_borrowed()) return string::String::from(as_str());
  string::String s = string::String::from_utf8_unchecked(
      vec::Vec<u8>::from_raw_parts(reinterpret_cast<u8*>(const_cast<char*>(ptr)), len, cap));
  // The buffer belongs to s from here on, so this object must stop referring to it.
  set_empty_borrowed();
  return s;
}

string::String& Cow<Str>::to_mut() {
  if (is_borrowed()) {
    *this = owned(string::String::from(as_str()));
    if (is_borrowed())
      panicking::panic("internal error: entered unreachable code", ORVA_LOCATION());
  }
  return *reinterpret_cast<string::String*>(this);
}

Cow<Str>& Cow<Str>::operator+=(Str rhs) {
  // An empty left side only borrows rhs, so the result then depends on those bytes staying alive.
  if (len == 0) {
    *this = borrowed(rhs);
    return *this;
  }
  if (rhs.len == 0) return *this;
  if (is_borrowed()) {
    // Room for both parts at once: 3 and 5 bytes reserve 8, and the push below needs no second
    // growth.
    string::String s = string::String::with_capacity(len + rhs.len);
    s.push_str(as_str());
    *this = owned(static_cast<string::String&&>(s));
  }
  to_mut().push_str(rhs);
  return *this;
}

Cow<Str>& Cow<Str>::operator+=(Cow&& rhs) {
  if (len == 0) {
    *this = static_cast<Cow&&>(rhs);
    return *this;
  }
  *this += rhs.as_str();
  rhs = borrowed(Str());
  return *this;
}

}  // namespace orva::borrow

namespace orva::string {

String String::from_cow(borrow::Cow<Str>&& c) {
  return static_cast<borrow::Cow<Str>&&>(c).into_owned();
}

}  // namespace orva::string
