// The table-driven zlib decoder against a plain one written straight from
// RFC 1950 and RFC 1951: one bit at a time, codes decoded by walking the
// canonical code lengths. Both must accept the same streams and produce the
// same bytes, for every output size asked for.
#include <vector>

#include "fuzz/fuzz.hpp"
#include "hosted/backtrace/symbolize/inflate.hpp"

namespace {

struct Bits {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;  // in bits
  // Set when a read runs past the end and not cleared again, so a caller may do several reads and
  // test it once.
  bool bad = false;
  uint32_t get(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (pos >= n * 8) {
        bad = true;
        return 0;
      }
      // The first bit read becomes the lowest bit of the result. For a first byte of 0x03, get(1)
      // gives 1 and the following get(2) also gives 1.
      v |= static_cast<uint32_t>((p[pos / 8] >> (pos % 8)) & 1) << i;
      ++pos;
    }
    return v;
  }
};

// A canonical code: symbols sorted by code length, and the count per length.
struct Code {
  int count[16] = {};
  std::vector<int> symbols;
  // Needs a fresh Code, since counts and symbols are added to what is there, and lengths of at
  // most 15. Length 0 marks a symbol without a code.
  bool build(const uint8_t* lens, int n, bool lone_code_may_be_incomplete, bool any_incomplete) {
    for (int s = 0; s < n; ++s) ++count[lens[s]];
    count[0] = 0;
    int left = 1, max = 0;
    for (int len = 1; len < 16; ++len) {
      // `left` is the number of unused codes at this length. Lengths 1, 2, 2 leave 1 and then 0, a
      // complete code; three codes of length 1 give -1, more than fit.
      left = left * 2 - count[len];
      if (left < 0) return false;
      if (count[len]) max = len;
    }
    // An incomplete code passes if it has no symbols at all, if the caller allows any gap, or if
    // it is a single one-bit code and the caller allows that.
    if (left > 0 && max != 0 && !any_incomplete && !(lone_code_may_be_incomplete && max == 1))
      return false;
    for (int len = 1; len < 16; ++len)
      for (int s = 0; s < n; ++s)
        if (lens[s] == len) symbols.push_back(s);
    return true;
  }
  // The next symbol, or -1 for a code that has no symbol.
  int decode(Bits& b) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(b.get(1));
      if (b.bad) return -1;
      // `first` is the first code of this length and `index` the place of its symbol. With lengths
      // 1, 2, 2 for A, B, C, the bits 1, 1 miss at length 1, which leaves first = 2 and index = 1;
      // then code = 3 picks symbols[1 + 1], which is C.
      if (code - count[len] < first) return symbols[index + (code - first)];
      index += count[len];
      first = (first + count[len]) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// Indexed by symbol - 257, base plus extra bits: symbol 266 has base 13 and one extra bit, so it
// means 13 or 14.
const int LBASE[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LEXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DBASE[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DEXTRA[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Appends to `out`, which must start empty because its size is compared with `want`. On failure
// `out` keeps the bytes decoded so far.
bool reference(const uint8_t* z, size_t zn, std::vector<uint8_t>& out, size_t want) {
  // Two header bytes and four checksum bytes are the minimum; without this test zn - 6 would wrap.
  if (zn < 6) return false;
  const unsigned cmf = z[0], flg = z[1];
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
    return false;
  Bits b{z + 2, zn - 6};
  bool last = false;
  while (!last) {
    last = b.get(1);
    const uint32_t type = b.get(2);
    if (b.bad) return false;
    if (type == 0) {
      // Stored data starts on a byte boundary: position 3 moves to 8, while 8 stays.
      b.pos = (b.pos + 7) / 8 * 8;
      const uint32_t len = b.get(16), nlen = b.get(16);
      if (b.bad || (len ^ 0xFFFF) != nlen) return false;
      for (uint32_t i = 0; i < len; ++i) {
        const uint32_t v = b.get(8);
        if (b.bad || out.size() == want) return false;
        out.push_back(static_cast<uint8_t>(v));
      }
      continue;
    }
    if (type == 3) return false;
    Code lit, dist;
    if (type == 1) {
      uint8_t l[288], d[30];
      for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      for (int i = 0; i < 30; ++i) d[i] = 5;
      lit.build(l, 288, false, false);
      // Thirty five-bit codes leave two of the 32 unused, so this code has to be allowed to be
      // incomplete.
      dist.build(d, 30, false, true);
    } else {
      const int hlit = b.get(5) + 257, hdist = b.get(5) + 1, hclen = b.get(4) + 4;
      if (b.bad || hlit > 286 || hdist > 30) return false;
      static const int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
      uint8_t cl[19] = {};
      for (int i = 0; i < hclen; ++i) cl[order[i]] = static_cast<uint8_t>(b.get(3));
      Code clc;
      if (b.bad || !clc.build(cl, 19, false, false)) return false;
      uint8_t lens[316];
      int i = 0;
      // Literal and distance lengths form one sequence, so a repeat may run from the first set
      // into the second. The array holds the largest case, 286 + 30.
      while (i < hlit + hdist) {
        const int s = clc.decode(b);
        if (s < 0) return false;
        if (s < 16) {
          lens[i++] = static_cast<uint8_t>(s);
          continue;
        }
        int rep, val = 0;
        if (s == 16) {
          if (i == 0) return false;
          val = lens[i - 1];
          rep = 3 + b.get(2);
        } else if (s == 17) {
          rep = 3 + b.get(3);
        } else {
          rep = 11 + b.get(7);
        }
        // Tested before the copy, so a repeat cannot write past the lengths announced.
        if (b.bad || i + rep > hlit + hdist) return false;
        while (rep--) lens[i++] = static_cast<uint8_t>(val);
      }
      // Without a code for symbol 256 the block could never end.
      if (lens[256] == 0) return false;
      if (!lit.build(lens, hlit, true, false) || !dist.build(lens + hlit, hdist, true, false))
        return false;
    }
    for (;;) {
      const int s = lit.decode(b);
      // The fixed code also has symbols 286 and 287, which have no entry in the length tables.
      if (s < 0 || s > 285) return false;
      if (s < 256) {
        if (out.size() == want) return false;
        out.push_back(static_cast<uint8_t>(s));
        continue;
      }
      if (s == 256) break;
      const int len = LBASE[s - 257] + static_cast<int>(b.get(LEXTRA[s - 257]));
      const int ds = dist.decode(b);
      if (ds < 0 || ds > 29) return false;
      const size_t d = static_cast<size_t>(DBASE[ds]) + b.get(DEXTRA[ds]);
      if (b.bad || d > out.size() || out.size() + static_cast<size_t>(len) > want) return false;
      // Copied byte by byte because source and target may overlap: distance 1 and length 5 repeat
      // the last byte five times.
      for (int k = 0; k < len; ++k) out.push_back(out[out.size() - d]);
    }
  }
  b.pos = (b.pos + 7) / 8 * 8;
  // The last block must end right at the checksum, with no spare bytes between.
  if (b.pos != b.n * 8 || out.size() != want) return false;
  const uint8_t* t = z + zn - 4;
  const uint32_t adler =
      (uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3];
  uint32_t a = 1, s2 = 0;
  for (uint8_t c : out) {
    a = (a + c) % 65521;
    s2 = (s2 + a) % 65521;
  }
  return ((s2 << 16) | a) == adler;
}

}  // namespace

// Input: a 16-bit output size, then the stream. A size of 0xFFFF asks for
// whatever the reference decoder produced, so that valid streams are
// exercised all the way to their checksum.
ORVA_FUZZ_TARGET(zlib) {
  using namespace orva_fuzz;
  Input in{data, size};
  const uint16_t asked = in.u16();
  const std::string_view z = in.rest();
  const auto* zp = reinterpret_cast<const uint8_t*>(z.data());
  size_t want = asked;
  std::vector<uint8_t> ref;
  if (asked == 0xFFFF) {
    // The result is ignored; this pass only finds the size, at most 4 MiB. A broken stream yields
    // the bytes decoded before the error.
    reference(zp, z.size(), ref, 1 << 22);
    want = ref.size();
    // The second pass appends from the start again.
    ref.clear();
  }
  const bool ref_ok = reference(zp, z.size(), ref, want);
  // An exactly sized buffer, so that ASan sees a write past its end.
  std::vector<uint8_t> out(want);
  const bool ok = orva::backtrace::symbolize::inflate::decompress_zlib(
      orva::Bytes(zp, z.size()), orva::MutBytes(out.data(), out.size()));
  ORVA_FUZZ_CHECK(ok == ref_ok, escaped(z.substr(0, 64)));
  if (ok) ORVA_FUZZ_CHECK(out == ref, escaped(z.substr(0, 64)));
  return 0;
}
