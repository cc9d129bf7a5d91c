// Counting characters of UTF-8 text. A byte starts a character unless it is
// 0b10xx_xxxx, i.e. unless its signed value is below -64.
#include <orva/str/count.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::str::count {

namespace {

constexpr u64 LSB = 0x0101010101010101ull;
// Lanes of a byte accumulator hold at most this many words' worth of ones:
// 192 < 256 keeps every lane from overflowing.
constexpr usize CHUNK_WORDS = 192;
constexpr usize UNROLL = 4;

// Bit 0 of each byte lane: 1 when that byte is not a continuation byte
// (bit 7 clear, or bit 6 set).
ORVA_INLINE u64 non_continuation_lanes(u64 w) { return ((~w >> 7) | (w >> 6)) & LSB; }

// Adds the eight byte lanes: pairs into 16-bit lanes, then the multiply
// sums all four 16-bit lanes into the top one.
ORVA_INLINE usize sum_byte_lanes(u64 x) {
  constexpr u64 EVEN = 0x00FF00FF00FF00FFull;
  u64 pairs = (x & EVEN) + ((x & ~EVEN) >> 8);
  return static_cast<usize>((pairs * 0x0001000100010001ull) >> 48);
}

}  // namespace

usize char_count_general_case(Bytes bytes) {
  const u8* p = bytes.ptr;
  usize n = bytes.len, count = 0, i = 0;
  // Fixed-size groups let the compiler use vector compares.
  for (; i + 16 <= n; i += 16) {
    usize c = 0;
    for (usize j = 0; j < 16; ++j) c += static_cast<i8>(p[i + j]) >= -64;
    count += c;
  }
  for (; i + 4 <= n; i += 4)
    count += (static_cast<i8>(p[i]) >= -64) + (static_cast<i8>(p[i + 1]) >= -64) +
             (static_cast<i8>(p[i + 2]) >= -64) + (static_cast<i8>(p[i + 3]) >= -64);
  for (; i < n; ++i) count += static_cast<i8>(p[i]) >= -64;
  return count;
}

usize do_count_chars(Str text) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  const usize len = text.len;
  usize head = (8 - (reinterpret_cast<usize>(p) & 7)) & 7;
  if (head > len) head = len;
  usize nwords = (len - head) / 8;
  usize tail = (len - head) % 8;
  if (nwords == 0) return char_count_general_case(Bytes(p, len));

  usize total = char_count_general_case(Bytes(p, head)) +
                char_count_general_case(Bytes(p + head + nwords * 8, tail));

  const u8* words = p + head;
  while (nwords > 0) {
    usize chunk = nwords < CHUNK_WORDS ? nwords : CHUNK_WORDS;
    usize groups = chunk / UNROLL;
    u64 counts = 0;
    for (usize g = 0; g < groups; ++g) {
      const u8* q = words + g * UNROLL * 8;
      counts += non_continuation_lanes(load_unaligned<u64>(q));
      counts += non_continuation_lanes(load_unaligned<u64>(q + 8));
      counts += non_continuation_lanes(load_unaligned<u64>(q + 16));
      counts += non_continuation_lanes(load_unaligned<u64>(q + 24));
    }
    total += sum_byte_lanes(counts);
    if (chunk % UNROLL != 0) {
      // Only the final chunk can be short of a whole group.
      u64 rest = 0;
      for (usize k = groups * UNROLL; k < chunk; ++k)
        rest += non_continuation_lanes(load_unaligned<u64>(words + k * 8));
      total += sum_byte_lanes(rest);
      break;
    }
    words += chunk * 8;
    nwords -= chunk;
  }
  return total;
}

}  // namespace orva::str::count
