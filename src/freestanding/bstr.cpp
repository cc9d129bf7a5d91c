// Debug and display forms of byte strings and byte slices.
#include <orva/bstr.hpp>
#include <orva/char/escape.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/str/lossy.hpp>
#include <orva/str/validations.hpp>

namespace orva::fmt {

// Writes a double-quoted form in which valid text is decoded and escaped character by character
// and every invalid byte is escaped on its own. The bytes `a`, 0x00, 0xFF come out as `"a\0\xff"`.
Result Debug<bstr::ByteStr>::fmt(const bstr::ByteStr& b, Formatter& f) {
  if (f.write_char('"').is_err()) return RESULT_ERR;
  str::lossy::Utf8Chunks chunks(b.bytes);
  while (Option<str::lossy::Utf8Chunk> chunk = chunks.next()) {
    const u8* p = reinterpret_cast<const u8*>(chunk->valid.ptr);
    const u8* end = p + chunk->valid.len;
    while (p < end) {
      const char32_t c = str::validations::next_code_point(p);
      // Zero is caught first to get the short form `\0`; the byte escape table has only the hex
      // form for it.
      if (c == 0) {
        if (f.write_str("\\0").is_err()) return RESULT_ERR;
      } else if (c < 0x80) {
        if (f.write_str(ascii::escape_default(static_cast<u8>(c)).as_str()).is_err())
          return RESULT_ERR;
      } else {
        const char_::EscapeDebug e = char_::escape_debug_ext(c, char_::EscapeDebugExtArgs::all());
        const Result r =
            e.is_literal() ? f.write_char(static_cast<u32>(c)) : f.write_str(e.inner.as_ascii());
        if (r.is_err()) return RESULT_ERR;
      }
    }
    // A chunk's invalid bytes come after its valid text, so this order keeps the input order.
    for (usize i = 0; i < chunk->invalid.len; ++i)
      if (f.write_str(ascii::escape_default(chunk->invalid[i]).as_str()).is_err())
        return RESULT_ERR;
  }
  return f.write_char('"');
}

namespace {

constexpr Str REPLACEMENT = "\xEF\xBF\xBD";

// Writes up to `limit` characters of the lossy decoding; returns how many
// were written through `written`.
Result write_lossy(Formatter& f, Bytes bytes, usize limit, usize& written) {
  written = 0;
  str::lossy::Utf8Chunks chunks(bytes);
  while (Option<str::lossy::Utf8Chunk> chunk = chunks.next()) {
    // A used-up limit ends the loop early, and a limit of 0 writes nothing at all.
    if (written == limit) return RESULT_OK;
    // The valid part up to the character limit.
    const u8* p = reinterpret_cast<const u8*>(chunk->valid.ptr);
    const u8* end = p + chunk->valid.len;
    const u8* cut = p;
    // Advancing by the lead byte's width keeps the cut between characters. With limit 2, the text
    // `a`, U+20AC, `b` is cut after 1 + 3 = 4 bytes.
    while (cut < end && written < limit) {
      cut += str::validations::UTF8_CHAR_WIDTH[*cut];
      ++written;
    }
    if (f.write_str(Str(chunk->valid.ptr, static_cast<usize>(cut - p))).is_err()) return RESULT_ERR;
    // An invalid run costs one character of the limit, however many bytes it holds.
    if (chunk->invalid.len != 0 && written < limit) {
      if (f.write_str(REPLACEMENT).is_err()) return RESULT_ERR;
      ++written;
    }
  }
  return RESULT_OK;
}

}  // namespace

Result Display<bstr::ByteStr>::fmt(const bstr::ByteStr& b, Formatter& f) {
  const usize limit = f.has_precision() ? f.precision() : SIZE_MAX;
  if (!f.has_width()) {
    usize n;
    return write_lossy(f, b.bytes, limit, n);
  }
  // Count what will be written, then pad around it.
  usize chars = 0;
  {
    str::lossy::Utf8Chunks chunks(b.bytes);
    while (Option<str::lossy::Utf8Chunk> chunk = chunks.next()) {
      const u8* p = reinterpret_cast<const u8*>(chunk->valid.ptr);
      // Each byte that is not a 10xxxxxx continuation byte starts a character. This count has to
      // agree with the one in write_lossy, or the padding would miss the width.
      for (usize i = 0; i < chunk->valid.len; ++i) chars += (p[i] & 0xC0) != 0x80;
      chars += chunk->invalid.len != 0;
    }
  }
  // Truncation comes before padding: 10 characters with precision 3 and width 5 leave a pad of 2.
  if (chars > limit) chars = limit;
  const usize width = f.width();
  if (chars >= width) {
    usize n;
    return write_lossy(f, b.bytes, limit, n);
  }
  const usize pad = width - chars;
  usize pre = 0;
  switch (f.align()) {
    case FormattingOptions::Alignment::Right:
      pre = pad;
      break;
    case FormattingOptions::Alignment::Center:
      // The half is rounded down, so a pad of 5 puts 2 fills before the text and 3 after it.
      pre = pad / 2;
      break;
    default:
      pre = 0;
      break;
  }
  const u32 fill = f.fill();
  for (usize i = 0; i < pre; ++i)
    if (f.write_char(fill).is_err()) return RESULT_ERR;
  usize n;
  if (write_lossy(f, b.bytes, limit, n).is_err()) return RESULT_ERR;
  for (usize i = 0; i < pad - pre; ++i)
    if (f.write_char(fill).is_err()) return RESULT_ERR;
  return RESULT_OK;
}

// Entry results need no check inside the loop: the builder remembers a failure, skips later
// entries and reports it from finish.
Result Debug<Bytes>::fmt(const Bytes& b, Formatter& f) {
  builders::DebugList l = f.debug_list();
  for (usize i = 0; i < b.len; ++i) l.entry(b.ptr[i]);
  return l.finish();
}

}  // namespace orva::fmt
