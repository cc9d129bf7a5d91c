// Display and debug forms of an ASCII character.
#include <orva/ascii/ascii_char.hpp>

namespace orva::fmt {

Result Display<ascii::AsciiChar>::fmt(const ascii::AsciiChar& c, Formatter& f) {
  const char b = static_cast<char>(c.value);
  // The text is a view of the local b and is valid only during this call.
  return f.pad(Str(&b, 1));
}

Result Debug<ascii::AsciiChar>::fmt(const ascii::AsciiChar& c, Formatter& f) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Sized for the longest form, two quotes around a backslash, x and two digits, which fills all
  // six bytes.
  char buf[6] = {'\'', 0, 0, 0, 0, 0};
  usize n = 1;
  const u8 b = c.value;
  auto backslash = [&](char e) {
    buf[n++] = '\\';
    buf[n++] = e;
  };
  switch (b) {
    case 0x00:
      backslash('0');
      break;
    case '\t':
      backslash('t');
      break;
    case '\n':
      backslash('n');
      break;
    case '\r':
      backslash('r');
      break;
    case '\'':
      backslash('\'');
      break;
    case '\\':
      backslash('\\');
      break;
    default:
      // Control characters without a short escape above are written as two hex digits, high half
      // first: 0x1B gives '\x1b'.
      if (b < 0x20 || b == 0x7F) {
        buf[n++] = '\\';
        buf[n++] = 'x';
        buf[n++] = HEX[b >> 4];
        buf[n++] = HEX[b & 15];
      } else {
        buf[n++] = static_cast<char>(b);
      }
  }
  buf[n++] = '\'';
  return f.write_str(Str(buf, n));
}

}  // namespace orva::fmt
