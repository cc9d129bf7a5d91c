#include <orva/alloc.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/ops/range.hpp>
#include <orva/panicking.hpp>
#include <orva/str/validations.hpp>

#include "allocation/string/fail.hpp"
#include "freestanding/str/message.hpp"

namespace orva::string::fail {

using str::message::MessageBuf;

namespace {

// The payload of a plain-text panic is the text itself, and a caught payload
// may be looked at long after: the message gets a heap block of its own,
// never freed (a panic is rare; its payload must not dangle).
ORVA_NORETURN void panic_owned(const MessageBuf& m, const panic::Location& loc) {
  void* p = m.len != 0 ? alloc::alloc({m.len, 1}) : nullptr;
  if (p == nullptr) m.panic(loc);
  __builtin_memcpy(p, m.buf, m.len);
  panicking::panic(Str(static_cast<const char*>(p), m.len), loc);
}

}  // namespace

void not_char_boundary(Str assertion) { panicking::panic(assertion, ORVA_LOCATION()); }

void range(usize start, usize end, usize len) {
  MessageBuf m;
  if (start > len) m.text("range start index ").dec(start).text(" out of range for slice of length ").dec(len);
  else if (end > len) m.text("range end index ").dec(end).text(" out of range for slice of length ").dec(len);
  else m.text("slice index starts at ").dec(start).text(" but ends at ").dec(end);
  panic_owned(m, ORVA_LOCATION());
}

void slice_from(Str s, usize begin) {
  MessageBuf m;
  if (begin > s.len) {
    m.text("start byte index ").dec(begin).text(" is out of bounds for string of length ").dec(s.len);
  } else {
    const u8* b = reinterpret_cast<const u8*>(s.ptr);
    usize floor = begin;
    while (floor > 0 && str::validations::is_continuation(b[floor])) --floor;
    usize ceil = begin;
    while (ceil < s.len && str::validations::is_continuation(b[ceil])) ++ceil;
    const u8* at = b + floor;
    char32_t c = str::validations::next_code_point(at);
    ops::Range<usize> bytes{floor, ceil};
    (void)fmt::write(fmt::Write::of(m),
                     fmt::format_args<"start byte index {} is not a char boundary; it is inside {:?} (bytes {:?} of string)">(
                         begin, c, bytes));
  }
  panic_owned(m, ORVA_LOCATION());
}

}  // namespace orva::string::fail
