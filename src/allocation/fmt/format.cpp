// Formatting into a new string: one allocation sized from the template's
// literal text, then the ordinary template walk with the string as sink.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/format.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/raw_vec.hpp>
#include <orva/support/copy_short.hpp>
#include <orva/support/unaligned.hpp>

#include "freestanding/fmt/walk.hpp"

namespace orva::fmt::format {

namespace {

// Appending to a string cannot fail; growth failures take the allocation
// error path instead of returning.
struct StringWriter {
  string::String* s;
  // Within the capacity a piece is one short copy; growing is out of line.
  Result write_str(Str t) {
    vec::Vec<u8>& v = s->vec;
    const usize len = v.len();
    if (ORVA_LIKELY(t.len <= v.capacity() - len)) {
      copy_short(v.data() + len, t.ptr, t.len);
      v.set_len(len + t.len);
      return RESULT_OK;
    }
    return grow_and_write(t);
  }
  ORVA_NOINLINE Result grow_and_write(Str t) {
    s->push_str(t);
    return RESULT_OK;
  }
  Result write_char(u32 c) {
    s->push(static_cast<char32_t>(c));
    return RESULT_OK;
  }
};

}  // namespace

// rt::placeholder_fields_len by the low four bits of the placeholder byte.
constexpr auto FIELDS_LEN = [] {
  struct Table {
    u8 v[16];
    constexpr u8 operator[](usize i) const { return v[i]; }
  } t{};
  for (usize i = 0; i < 16; ++i)
    t.v[i] = static_cast<u8>(rt::placeholder_fields_len(static_cast<u8>(0xC0 | i)));
  return t;
}();

usize estimated_capacity(Arguments args) {
  if (args.is_str()) return args.as_str().len;
  const u8* p = args.template_bytes();
  if (*p == rt::TEMPLATE_END) return 0;
  // The output begins with an argument when a placeholder comes before any
  // literal byte: only a leading run of placeholders and empty literals can
  // do that, so it is settled before the main loop.
  bool starts_with_placeholder = false;
  for (;;) {
    const u8 b = *p;
    if (b == 0x00 || b == rt::LONG_LITERAL) {
      if (b == rt::LONG_LITERAL && load_unaligned<u16>(p + 1) == 0) {
        p += 3;
        continue;
      }
      break;
    }
    if (b < rt::LONG_LITERAL) break;
    starts_with_placeholder = true;
    p += 1 + rt::placeholder_fields_len(b);
  }
  usize literal = 0;
  for (;;) {
    const u8 b = *p++;
    if (b <= rt::SHORT_LITERAL_MAX) {
      if (b == rt::TEMPLATE_END) break;
      literal += b;
      p += b;
    } else if (b == rt::LONG_LITERAL) {
      const usize n = load_unaligned<u16>(p);
      literal += n;
      p += 2 + n;
    } else {
      p += FIELDS_LEN[b & 0x0F];
    }
  }
  if (starts_with_placeholder && literal < 16) return 0;
  if (literal > alloc::MAX_ISIZE / 2) raw_vec::capacity_overflow();
  return 2 * literal;
}

string::String format_inner(Arguments args) {
  string::String s = string::String::with_capacity(estimated_capacity(args));
  StringWriter w{&s};
  if (fmt::detail::write_to(w, args).is_err())
    result::unwrap_failed(
        "a formatting trait implementation returned an error when the underlying stream did not",
        DynDebug::of(Error{}), ORVA_LOCATION());
  return s;
}

}  // namespace orva::fmt::format
