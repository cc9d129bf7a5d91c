/*
 * Implements the edits of a growable UTF-8 string kept in a byte vector: reserving, copying,
 * inserting, removing and draining. Edits by index check that the index falls on a character
 * boundary before they touch the bytes, which keeps the content valid UTF-8; failed boundary and
 * range checks end in the panics of the fail namespace. Draining works in two steps: the call only
 * records the range, and the destructor of the Drain cuts it out.
 */
#include <orva/panicking/panic.hpp>
#include <orva/string.hpp>

#include "allocation/string/fail.hpp"

namespace orva::string {

namespace {
constexpr raw_vec::ElemLayout BYTE{1, 1};
}

Result<String, TryReserveError> String::try_with_capacity(usize n) {
  auto r = raw_vec::RawVecInner::try_allocate_in(n, false, BYTE);
  if (r.is_err()) return Err{r.error()};
  String s;
  s.vec.buf = r.value();
  return s;
}

String String::from(Str s) {
  String out = with_capacity(s.len);
  // An empty text may have a null pointer, which memcpy must not be given even for zero bytes.
  if (s.len) __builtin_memcpy(out.vec.data(), s.ptr, s.len);
  out.vec.set_len(s.len);
  return out;
}

Result<void, TryReserveError> String::try_reserve(usize additional) {
  return vec.buf.try_reserve(vec.len(), additional, BYTE);
}

Result<void, TryReserveError> String::try_reserve_exact(usize additional) {
  return vec.buf.try_reserve_exact(vec.len(), additional, BYTE);
}

void String::shrink_to_fit() { vec.buf.shrink_to_fit(vec.len(), BYTE); }

void String::shrink_to(usize min_capacity) {
  // Never cuts into the text and never grows: with length 5 and capacity 32, a minimum of 10 gives
  // target 10, 2 gives 5, and 40 changes nothing.
  usize target = min_capacity > vec.len() ? min_capacity : vec.len();
  if (target < vec.capacity()) vec.buf.shrink_to_fit(target, BYTE);
}

void String::push_slow(char32_t c) {
  // The encoder writes without a bounds check, so the longest UTF-8 form, 4 bytes, is reserved
  // first.
  vec.reserve(4);
  usize n = char_::encode_utf8_raw_unchecked(c, vec.data() + vec.len());
  vec.set_len(vec.len() + n);
}

// Saturating sum: a total that cannot be represented fails in the
// reservation as a capacity overflow, before anything is copied.
void String::extend_from_strs(Slice<const Str> parts) {
  usize total = 0;
  for (const Str& s : parts)
    if (__builtin_add_overflow(total, s.len, &total)) total = SIZE_MAX;
  vec.reserve(total);
  for (const Str& s : parts) {
    if (s.len) __builtin_memcpy(vec.data() + vec.len(), s.ptr, s.len);
    vec.set_len(vec.len() + s.len);
  }
}

void String::extend_from_within(usize start, usize end) {
  if (start > end || end > len()) fail::range(start, end, len());
  if (!is_char_boundary(start)) fail::not_char_boundary(fail::START);
  if (!is_char_boundary(end)) fail::not_char_boundary(fail::END);
  usize n = end - start;
  vec.reserve(n);
  // The reservation may have moved the buffer, so both pointers are taken after it. The source
  // ends at or before the old length and cannot overlap the target.
  __builtin_memcpy(vec.data() + vec.len(), vec.data() + start, n);
  vec.set_len(vec.len() + n);
}

Option<char32_t> String::pop() {
  if (is_empty()) return None;
  const u8* p = vec.data() + vec.len();
  // Steps p back to the first byte of the last character, so its offset is the new length: "a" and
  // U+00E9 go from 3 bytes to 1.
  char32_t c = str::validations::next_code_point_reverse(p);
  vec.set_len(static_cast<usize>(p - vec.data()));
  return c;
}

char32_t String::remove(usize idx) {
  // The end of the string counts as a boundary and passes, hence the separate check below.
  if (!is_char_boundary(idx)) fail::slice_from(as_str(), idx);
  if (idx == len())
    panicking::panic("cannot remove a char from the end of a string", ORVA_LOCATION());
  const u8* p = vec.data() + idx;
  char32_t c = str::validations::next_code_point(p);
  usize next = static_cast<usize>(p - vec.data());
  // Source and target can overlap when the tail is longer than the removed character, so this must
  // be memmove.
  __builtin_memmove(vec.data() + idx, vec.data() + next, len() - next);
  vec.set_len(len() - (next - idx));
  return c;
}

namespace {
// Opens a gap of n bytes at idx and fills it. `bytes` must not point into v, because the
// reservation may replace the buffer and the move shifts its content; insert_str handles that case
// itself.
void insert_bytes(vec::Vec<u8>& v, usize idx, const u8* bytes, usize n) {
  usize len = v.len();
  v.reserve(n);
  __builtin_memmove(v.data() + idx + n, v.data() + idx, len - idx);
  __builtin_memcpy(v.data() + idx, bytes, n);
  v.set_len(len + n);
}
}  // namespace

void String::insert(usize idx, char32_t c) {
  if (!is_char_boundary(idx)) fail::not_char_boundary(fail::IDX);
  u8 buf[4];
  usize n = char_::encode_utf8_raw_unchecked(c, buf);
  insert_bytes(vec, idx, buf, n);
}

void String::insert_str(usize idx, Str s) {
  if (!is_char_boundary(idx)) fail::not_char_boundary(fail::IDX);
  // The text may be part of this string: copy it out before moving bytes.
  if (s.len == 0) return;
  const u8* src = reinterpret_cast<const u8*>(s.ptr);
  const u8* base = vec.data();
  if (src >= base && src < base + vec.capacity()) {
    // Kept as an offset because the reservation may move the buffer and leave src dangling.
    usize off = static_cast<usize>(src - base);
    usize len = vec.len();
    vec.reserve(s.len);
    u8* b = vec.data();
    __builtin_memmove(b + idx + s.len, b + idx, len - idx);
    // The source bytes that were behind idx moved up by s.len.
    if (off >= idx) {
      __builtin_memcpy(b + idx, b + off + s.len, s.len);
    } else if (off + s.len <= idx) {
      __builtin_memcpy(b + idx, b + off, s.len);
    } else {
      // The source straddles idx: its head stayed, the rest moved up. In "abcdef" with off 1,
      // s.len 4 and idx 3, head is 2: "bc" comes from offset 1 and "de" from offset 7, giving
      // "abcbcdedef".
      usize head = idx - off;
      __builtin_memcpy(b + idx, b + off, head);
      __builtin_memcpy(b + idx + head, b + idx + s.len, s.len - head);
    }
    vec.set_len(len + s.len);
    return;
  }
  insert_bytes(vec, idx, src, s.len);
}

void String::truncate(usize new_len) {
  // A length beyond the end is no error and leaves the string as it is.
  if (new_len > len()) return;
  if (!is_char_boundary(new_len)) fail::not_char_boundary(fail::NEW_LEN);
  vec.set_len(new_len);
}

String String::split_off(usize at) {
  if (!is_char_boundary(at)) fail::not_char_boundary(fail::AT);
  // The tail is copied to a buffer of its own before the cut; this string keeps its capacity.
  String tail = from(Str(reinterpret_cast<const char*>(vec.data()) + at, len() - at));
  vec.set_len(at);
  return tail;
}

Drain String::drain(usize start, usize end) {
  if (start > end || end > len()) fail::range(start, end, len());
  if (!is_char_boundary(start)) fail::not_char_boundary(fail::START);
  if (!is_char_boundary(end)) fail::not_char_boundary(fail::END);
  // The Drain points at this string, which must stay alive and in place until the Drain is
  // destroyed.
  return Drain(this, start, end);
}

Drain::~Drain() {
  if (string_ == nullptr) return;
  vec::Vec<u8>& v = string_->vec;
  usize old_len = v.len();
  if (start_ <= end_ && end_ <= old_len) {
    // Cuts the whole range, however much of it was read. With length 10 and range 2..5, five bytes
    // move from offset 5 to 2 and the length becomes 7.
    v.set_len(start_);
    if (end_ < old_len) {
      __builtin_memmove(v.data() + start_, v.data() + end_, old_len - end_);
      v.set_len(old_len - (end_ - start_));
    }
  }
}

IntoChars String::into_chars() { return IntoChars(into_bytes()); }

String IntoChars::into_string() {
  String s = String::from(as_str());
  // Marks the iterator as used up, since the remaining text now lives in s.
  front_ = back_;
  return s;
}

String String::clone() const { return from(as_str()); }

void String::clone_from(const String& source) {
  if (this == &source) return;
  // With length 0 a reservation has no old text to keep; a buffer that is large enough is reused.
  vec.set_len(0);
  usize n = source.len();
  if (vec.capacity() < n) vec.reserve(n);
  if (n) __builtin_memcpy(vec.data(), source.vec.data(), n);
  vec.set_len(n);
}

}  // namespace orva::string
