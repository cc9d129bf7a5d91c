// Character search: find the last byte of the character's encoding, then
// check the bytes before it. UTF-8 is self-synchronising, so a full match of
// the encoding can only be the character itself.
#include <orva/slice/memchr.hpp>
#include <orva/str/pattern.hpp>

namespace orva::str::pattern {

Option<Range> CharSearcher::next_match() {
  const u8* h = reinterpret_cast<const u8*>(haystack.ptr);
  const u8 probe = needle_bytes[needle_len - 1];
  while (front < back && back <= haystack.len) {
    Option<usize> idx = slice::memchr::memchr(probe, Bytes(h + front, back - front));
    if (idx.is_none()) {
      front = back;
      return None;
    }
    front += *idx + 1;
    if (front >= needle_len) {
      usize start = front - needle_len;
      if (__builtin_memcmp(h + start, needle_bytes, needle_len) == 0) return Range{start, front};
    }
  }
  return None;
}

Option<Range> CharSearcher::next_match_back() {
  const u8* h = reinterpret_cast<const u8*>(haystack.ptr);
  const u8 probe = needle_bytes[needle_len - 1];
  while (front < back && back <= haystack.len) {
    Option<usize> idx = slice::memchr::memrchr(probe, Bytes(h + front, back - front));
    if (idx.is_none()) {
      back = front;
      return None;
    }
    usize i = front + *idx;
    if (i + 1 >= needle_len) {
      usize start = i + 1 - needle_len;
      if (__builtin_memcmp(h + start, needle_bytes, needle_len) == 0) {
        back = start;
        return Range{start, i + 1};
      }
    }
    back = i;
  }
  return None;
}

}  // namespace orva::str::pattern
