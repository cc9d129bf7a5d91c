// Formatting into a new string: one allocation sized from the template's
// literal text, then the ordinary template walk with the string as sink.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/format.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/raw_vec.hpp>

namespace orva::fmt::format {

namespace {

// Appending to a string cannot fail; growth failures take the allocation
// error path instead of returning.
struct StringWriter {
  string::String* s;
  Result write_str(Str t) {
    s->push_str(t);
    return kOk;
  }
  Result write_char(u32 c) {
    s->push(static_cast<char32_t>(c));
    return kOk;
  }
};

ORVA_INLINE u16 load16(const u8* p) {
  u16 v;
  __builtin_memcpy(&v, p, 2);
  return v;
}

}  // namespace

usize estimated_capacity(Arguments args) {
  if (args.is_str()) return args.as_str().len;
  const u8* p = args.template_bytes();
  if (*p == 0) return 0;
  usize literal = 0;
  bool starts_with_placeholder = false;
  for (;;) {
    const u8 b = *p++;
    if (b == 0) break;
    if (b < 0x80) {
      literal += b;
      p += b;
    } else if (b == 0x80) {
      const usize n = load16(p);
      literal += n;
      p += 2 + n;
    } else {
      if (literal == 0) starts_with_placeholder = true;
      p += (b & 0x01 ? 4 : 0) + (b & 0x02 ? 2 : 0) + (b & 0x04 ? 2 : 0) + (b & 0x08 ? 2 : 0);
    }
  }
  if (starts_with_placeholder && literal < 16) return 0;
  if (literal > alloc::MAX_ISIZE / 2) raw_vec::capacity_overflow();
  return 2 * literal;
}

string::String format_inner(Arguments args) {
  string::String s = string::String::with_capacity(estimated_capacity(args));
  StringWriter w{&s};
  if (fmt::write(Write::of(w), args).is_err())
    result::unwrap_failed(
        "a formatting trait implementation returned an error when the underlying stream did not",
        DynDebug::of(Error{}), ORVA_LOCATION());
  return s;
}

}  // namespace orva::fmt::format
