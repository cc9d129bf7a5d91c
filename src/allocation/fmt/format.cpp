// Formatting into a new string: one allocation sized from the template's
// literal text, then the ordinary template walk with the string as sink.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/format.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/raw_vec.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::fmt::format {

namespace {

// Appending to a string cannot fail; growth failures take the allocation
// error path instead of returning.
struct StringWriter {
  string::String* s;
  Result write_str(Str t) {
    s->push_str(t);
    return RESULT_OK;
  }
  Result write_char(u32 c) {
    s->push(static_cast<char32_t>(c));
    return RESULT_OK;
  }
};

}  // namespace

usize estimated_capacity(Arguments args) {
  if (args.is_str()) return args.as_str().len;
  const u8* p = args.template_bytes();
  if (*p == rt::TEMPLATE_END) return 0;
  usize literal = 0;
  bool starts_with_placeholder = false;
  for (;;) {
    const u8 b = *p++;
    if (b == rt::TEMPLATE_END) break;
    if (b <= rt::SHORT_LITERAL_MAX) {
      literal += b;
      p += b;
    } else if (b == rt::LONG_LITERAL) {
      const usize n = load_unaligned<u16>(p);
      literal += n;
      p += 2 + n;
    } else {
      if (literal == 0) starts_with_placeholder = true;
      p += rt::placeholder_fields_len(b);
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
