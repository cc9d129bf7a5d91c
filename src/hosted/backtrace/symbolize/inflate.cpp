// Table-driven DEFLATE decoding. Codes are looked up by the next bits of the
// stream in a root table indexed by ROOT bits; codes longer than that go
// through one level of subtables. A 64-bit bit buffer is refilled eight bytes
// at a time, so one refill covers a whole length/distance pair.
#include "hosted/backtrace/symbolize/inflate.hpp"

#include <new>

#include <orva/alloc.hpp>

#include <orva/support/unaligned.hpp>

namespace orva::backtrace::symbolize::inflate {

namespace {

// Table entry, one 32-bit word:
//   bits 0-4   bits to drop for this code (its full length)
//   bits 5-7   kind
//   bits 8-15  extra bits to read after the code (Base), or subtable bits (Link)
//   bits 16-31 literal byte, base value, or subtable offset
enum Kind : u32 { LITERAL = 0, BASE = 1, END = 2, LINK = 3, INVALID = 4 };

constexpr u32 entry(u32 kind, u32 value, u32 extra) {
  return (value << 16) | (extra << 8) | (kind << 5);
}
constexpr u32 e_len(u32 e) { return e & 0x1F; }
constexpr u32 e_kind(u32 e) { return (e >> 5) & 7; }
constexpr u32 e_extra(u32 e) { return (e >> 8) & 0xFF; }
constexpr u32 e_value(u32 e) { return e >> 16; }
constexpr u32 INVALID_ENTRY = entry(INVALID, 0, 0);

constexpr u32 LIT_ROOT = 10;
constexpr u32 DIST_ROOT = 8;
constexpr u32 CLEN_ROOT = 7;
// Root plus the largest total of subtables a complete code can need: a
// subtable of s bits holds at least s + 1 codes, which bounds their sum for
// 288 literal/length and 30 distance symbols.
constexpr usize LIT_TABLE = (1u << LIT_ROOT) + 1536;
constexpr usize DIST_TABLE = (1u << DIST_ROOT) + 416;
constexpr usize CLEN_TABLE = 1u << CLEN_ROOT;

constexpr u16 LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u16 DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u8 DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr u8 CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each symbol decodes to, before its length is known.
u32 lit_symbol_entry(u32 s) {
  if (s < 256) return entry(LITERAL, s, 0);
  if (s == 256) return entry(END, 0, 0);
  if (s < 286) return entry(BASE, LENGTH_BASE[s - 257], LENGTH_EXTRA[s - 257]);
  return INVALID_ENTRY;
}
u32 dist_symbol_entry(u32 s) {
  return s < 30 ? entry(BASE, DIST_BASE[s], DIST_EXTRA[s]) : INVALID_ENTRY;
}
u32 clen_symbol_entry(u32 s) { return entry(LITERAL, s, 0); }

u32 reverse_bits(u32 code, u32 len) {
  u32 r = 0;
  for (u32 i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

enum class Completeness { Required, SingleCodeMayBeIncomplete, MayBeIncomplete };

// Builds the decoding table for code lengths `lens[0..n)` (each 0..15).
// Rejects over-subscribed codes, and incomplete ones except a lone code of
// length 1 where `rule` allows it; an all-zero set yields a table of invalid
// entries. Unused slots of an incomplete table decode as invalid.
bool build_table(u32* table, usize cap, u32 root, const u8* lens, u32 n, u32 (*symbol_entry)(u32),
                 Completeness rule) {
  u16 count[16] = {};
  for (u32 s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  u32 max = 15;
  while (max > 0 && count[max] == 0) --max;
  const u32 root_size = 1u << root;
  for (u32 i = 0; i < root_size; ++i) table[i] = INVALID_ENTRY;
  if (max == 0) return true;

  i32 left = 1;
  for (u32 len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return false;
  }
  if (left > 0 && rule != Completeness::MayBeIncomplete &&
      (rule == Completeness::Required || max != 1))
    return false;

  // Symbols in canonical order: by length, then by value.
  u16 offs[17];
  offs[1] = 0;
  for (u32 len = 1; len < 16; ++len) offs[len + 1] = static_cast<u16>(offs[len] + count[len]);
  u16 sorted[288];
  for (u32 s = 0; s < n; ++s)
    if (lens[s] != 0) sorted[offs[lens[s]]++] = static_cast<u16>(s);

  u32 next_code[16];
  u32 code = 0;
  for (u32 len = 1; len <= 15; ++len) {
    code = (code + count[len - 1]) << 1;
    next_code[len] = code;
  }

  u16 remaining[16];
  for (u32 len = 0; len < 16; ++len) remaining[len] = count[len];
  usize used = root_size;
  u32 cur_prefix = ~0u;
  u32 cur_offset = 0;
  u32 cur_bits = 0;
  u32 placed = 0;
  for (u32 len = 1; len <= max; ++len) {
    for (u32 k = 0; k < count[len]; ++k, ++placed) {
      const u32 s = sorted[placed];
      const u32 c = next_code[len]++;
      const u32 r = reverse_bits(c, len);
      const u32 e = symbol_entry(s) | len;
      if (len <= root) {
        for (u32 i = r; i < root_size; i += 1u << len) table[i] = e;
      } else {
        const u32 prefix = r & (root_size - 1);
        if (prefix != cur_prefix) {
          // Grow the subtable until the codes still to come fill it.
          u32 bits = len - root;
          i32 room = 1 << bits;
          while (bits + root < max) {
            room -= remaining[bits + root];
            if (room <= 0) break;
            ++bits;
            room <<= 1;
          }
          if (used + (usize{1} << bits) > cap) return false;
          cur_prefix = prefix;
          cur_offset = static_cast<u32>(used);
          cur_bits = bits;
          for (usize i = 0; i < (usize{1} << bits); ++i) table[used + i] = INVALID_ENTRY;
          used += usize{1} << bits;
          table[prefix] = entry(LINK, cur_offset, cur_bits) | root;
        }
        for (u32 i = r >> root; i < (1u << cur_bits); i += 1u << (len - root))
          table[cur_offset + i] = e;
      }
      --remaining[len];
    }
  }
  return true;
}

struct Inflater {
  const u8* start;
  const u8* p;
  const u8* end;
  u64 buf = 0;
  u32 cnt = 0;
  u32 pad = 0;  // zero bytes supplied past the end of the input

  u8* out_start;
  u8* out;
  u8* out_end;

  bool fixed_loaded = false;
  u32 lit[LIT_TABLE];
  u32 dist[DIST_TABLE];

  ORVA_INLINE void refill() {
    if (cnt > 56) return;
    if (end - p >= 8) {
      buf |= load_unaligned<u64>(p) << cnt;
      p += (63 - cnt) >> 3;
      cnt |= 56;
      return;
    }
    while (cnt <= 56) {
      if (p < end) {
        buf |= u64{*p++} << cnt;
      } else {
        // A valid stream never looks more than a few bytes past its end;
        // zeros beyond that cannot form one, so stop supplying them.
        if (pad >= 16) return;
        ++pad;
      }
      cnt += 8;
    }
  }
  ORVA_INLINE u32 peek(u32 n) const { return static_cast<u32>(buf & ((u64{1} << n) - 1)); }
  ORVA_INLINE void drop(u32 n) {
    buf >>= n;
    cnt -= n;
  }
  // Reads n <= 32 bits; false once the input (and its padding) is exhausted.
  ORVA_INLINE bool bits(u32 n, u32& v) {
    if (cnt < n) {
      refill();
      if (cnt < n) return false;
    }
    v = peek(n);
    drop(n);
    return true;
  }
  // True once the decoder has used bits it made up past the input's end.
  bool overran() const { return u64{pad} * 8 > cnt; }

  Status stored();
  Status dynamic_tables();
  void fixed_tables();
  Status codes();
  Outcome run(Bytes in, MutBytes o);
};

Status Inflater::stored() {
  // Skip to a byte boundary, then give the unread whole bytes back to the
  // input so the block is copied straight from it.
  drop(cnt & 7);
  if (overran()) return Status::Truncated;
  const u32 unread = cnt / 8 - pad;
  p -= unread;
  buf = 0;
  cnt = 0;
  pad = 0;
  if (end - p < 4) return Status::Truncated;
  const u32 len = p[0] | (u32{p[1]} << 8);
  const u32 nlen = p[2] | (u32{p[3]} << 8);
  p += 4;
  if ((len ^ 0xFFFF) != nlen) return Status::Invalid;
  if (static_cast<usize>(end - p) < len) return Status::Truncated;
  if (static_cast<usize>(out_end - out) < len) return Status::OutputFull;
  if (len) __builtin_memcpy(out, p, len);
  out += len;
  p += len;
  return Status::Done;
}

void Inflater::fixed_tables() {
  if (fixed_loaded) return;
  fixed_loaded = true;
  u8 lens[288];
  u32 s = 0;
  for (; s < 144; ++s) lens[s] = 8;
  for (; s < 256; ++s) lens[s] = 9;
  for (; s < 280; ++s) lens[s] = 7;
  for (; s < 288; ++s) lens[s] = 8;
  build_table(lit, LIT_TABLE, LIT_ROOT, lens, 288, lit_symbol_entry, Completeness::Required);
  u8 dlens[30];
  for (u32 i = 0; i < 30; ++i) dlens[i] = 5;
  // 30 of 32 five-bit codes: the two unused ones decode as invalid.
  build_table(dist, DIST_TABLE, DIST_ROOT, dlens, 30, dist_symbol_entry,
              Completeness::MayBeIncomplete);
}

Status Inflater::dynamic_tables() {
  u32 hlit, hdist, hclen;
  if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return Status::Truncated;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return Status::Invalid;

  u8 clens[19] = {};
  for (u32 i = 0; i < hclen; ++i) {
    u32 v;
    if (!bits(3, v)) return Status::Truncated;
    clens[CLEN_ORDER[i]] = static_cast<u8>(v);
  }
  u32 ctable[CLEN_TABLE];
  if (!build_table(ctable, CLEN_TABLE, CLEN_ROOT, clens, 19, clen_symbol_entry,
                   Completeness::Required))
    return Status::Invalid;

  u8 lens[286 + 30];
  const u32 total = hlit + hdist;
  u32 i = 0;
  while (i < total) {
    if (cnt < 16) refill();
    const u32 e = ctable[peek(CLEN_ROOT)];
    if (e_kind(e) == INVALID) return Status::Invalid;
    if (e_len(e) > cnt) return Status::Truncated;
    drop(e_len(e));
    const u32 sym = e_value(e);
    if (sym < 16) {
      lens[i++] = static_cast<u8>(sym);
      continue;
    }
    u32 repeat, value = 0, extra;
    if (sym == 16) {
      if (i == 0) return Status::Invalid;
      value = lens[i - 1];
      if (!bits(2, extra)) return Status::Truncated;
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!bits(3, extra)) return Status::Truncated;
      repeat = 3 + extra;
    } else {
      if (!bits(7, extra)) return Status::Truncated;
      repeat = 11 + extra;
    }
    if (repeat > total - i) return Status::Invalid;
    while (repeat--) lens[i++] = static_cast<u8>(value);
  }
  if (overran()) return Status::Truncated;
  if (lens[256] == 0) return Status::Invalid;
  fixed_loaded = false;
  if (!build_table(lit, LIT_TABLE, LIT_ROOT, lens, hlit, lit_symbol_entry,
                   Completeness::SingleCodeMayBeIncomplete))
    return Status::Invalid;
  if (!build_table(dist, DIST_TABLE, DIST_ROOT, lens + hlit, hdist, dist_symbol_entry,
                   Completeness::SingleCodeMayBeIncomplete))
    return Status::Invalid;
  return Status::Done;
}

Status Inflater::codes() {
  constexpr u32 LIT_MASK = (1u << LIT_ROOT) - 1;
  constexpr u32 DIST_MASK = (1u << DIST_ROOT) - 1;
  for (;;) {
    // 15 code bits + 5 extra + 15 distance bits + 13 extra.
    if (cnt < 48) {
      refill();
      if (ORVA_UNLIKELY(pad != 0) && overran()) return Status::Truncated;
    }
    u32 e = lit[buf & LIT_MASK];
    if (e_kind(e) == LINK) e = lit[e_value(e) + ((buf >> LIT_ROOT) & ((1u << e_extra(e)) - 1))];
    const u32 kind = e_kind(e);
    if (ORVA_UNLIKELY(e_len(e) > cnt)) return Status::Truncated;
    drop(e_len(e));
    if (kind == LITERAL) {
      if (ORVA_UNLIKELY(out == out_end)) return Status::OutputFull;
      *out++ = static_cast<u8>(e_value(e));
      continue;
    }
    if (kind == END) return Status::Done;
    if (kind != BASE) return Status::Invalid;
    u32 length = e_value(e) + peek(e_extra(e));
    drop(e_extra(e));

    u32 d = dist[buf & DIST_MASK];
    if (e_kind(d) == LINK) d = dist[e_value(d) + ((buf >> DIST_ROOT) & ((1u << e_extra(d)) - 1))];
    if (ORVA_UNLIKELY(e_kind(d) != BASE)) return Status::Invalid;
    drop(e_len(d));
    const u32 distance = e_value(d) + peek(e_extra(d));
    drop(e_extra(d));
    if (ORVA_UNLIKELY(pad != 0) && overran()) return Status::Truncated;

    if (ORVA_UNLIKELY(distance > static_cast<usize>(out - out_start))) return Status::Invalid;
    const usize room = static_cast<usize>(out_end - out);
    if (ORVA_UNLIKELY(length > room)) return Status::OutputFull;
    const u8* src = out - distance;
    if (distance >= 8 && room >= length + 8) {
      // Eight bytes at a time; the overshoot stays inside the buffer and is
      // overwritten by what follows.
      u8* dst = out;
      u8* const stop = out + length;
      do {
        const u64 w = load_unaligned<u64>(src);
        __builtin_memcpy(dst, &w, 8);
        src += 8;
        dst += 8;
      } while (dst < stop);
      out = stop;
    } else if (distance == 1) {
      __builtin_memset(out, *src, length);
      out += length;
    } else {
      for (u32 k = 0; k < length; ++k) out[k] = src[k];
      out += length;
    }
  }
}

Outcome Inflater::run(Bytes in, MutBytes o) {
  start = in.ptr;
  p = in.ptr;
  end = in.ptr + in.len;
  out_start = o.ptr;
  out = o.ptr;
  out_end = o.ptr + o.len;
  auto finish = [&](Status s) {
    Outcome r{s, 0, static_cast<usize>(out - out_start)};
    if (s == Status::Done) {
      drop(cnt & 7);
      r.in_consumed = static_cast<usize>(p - start) - (cnt / 8 - pad);
    }
    return r;
  };
  for (;;) {
    u32 header;
    if (!bits(3, header) || overran()) return finish(Status::Truncated);
    Status s;
    switch (header >> 1) {
      case 0:
        s = stored();
        break;
      case 1:
        fixed_tables();
        s = codes();
        break;
      case 2:
        s = dynamic_tables();
        if (s == Status::Done) s = codes();
        break;
      default:
        s = Status::Invalid;
    }
    if (s == Status::Done && overran()) s = Status::Truncated;
    if (s != Status::Done) return finish(s);
    if (header & 1) return finish(Status::Done);
  }
}

}  // namespace

Outcome inflate_raw(Bytes in, MutBytes out) {
  // The tables take some 13 KiB: too much for the stack of a thread that is
  // printing a backtrace from deep inside a panic. Without memory there is
  // no decoding (and the section reads as absent).
  void* mem = alloc::alloc(alloc::Layout{sizeof(Inflater), alignof(Inflater)});
  if (!mem) return Outcome{Status::Invalid, 0, 0};
  Inflater* st = new (mem) Inflater;
  const Outcome r = st->run(in, out);
  st->~Inflater();
  alloc::dealloc(mem, alloc::Layout{sizeof(Inflater), alignof(Inflater)});
  return r;
}

u32 adler32(u32 adler, Bytes data) {
  constexpr u32 MOD = 65521;
  // The largest run whose sums cannot overflow 32 bits before reduction.
  constexpr usize NMAX = 5552;
  u32 a = adler & 0xFFFF;
  u32 b = adler >> 16;
  const u8* q = data.ptr;
  usize n = data.len;
  while (n > 0) {
    usize run = n < NMAX ? n : NMAX;
    n -= run;
    while (run >= 8) {
      a += q[0];
      b += a;
      a += q[1];
      b += a;
      a += q[2];
      b += a;
      a += q[3];
      b += a;
      a += q[4];
      b += a;
      a += q[5];
      b += a;
      a += q[6];
      b += a;
      a += q[7];
      b += a;
      q += 8;
      run -= 8;
    }
    while (run--) {
      a += *q++;
      b += a;
    }
    a %= MOD;
    b %= MOD;
  }
  return (b << 16) | a;
}

bool decompress_zlib(Bytes in, MutBytes out) {
  if (in.len < 2 + 4) return false;
  const u32 cmf = in[0];
  const u32 flg = in[1];
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) return false;
  if (((cmf << 8) | flg) % 31 != 0) return false;
  if (flg & 0x20) return false;  // a preset dictionary is never available here
  const Outcome r = inflate_raw(in.sub(2, in.len - 4), out);
  if (r.status != Status::Done || r.out_written != out.len) return false;
  if (2 + r.in_consumed + 4 != in.len) return false;
  const u8* t = in.ptr + in.len - 4;
  const u32 want = (u32{t[0]} << 24) | (u32{t[1]} << 16) | (u32{t[2]} << 8) | t[3];
  return adler32(1, Bytes(out.ptr, out.len)) == want;
}

}  // namespace orva::backtrace::symbolize::inflate
