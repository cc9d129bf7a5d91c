// The zlib decoder against Python's zlib: committed streams (stored, fixed,
// dynamic, Huffman-only, run-length, small-window and many-block encodings),
// live streams when python3 is present, and damaged streams that must fail
// without touching memory outside the two buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <orva/backtrace/symbolize.hpp>

#include "support/child.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::backtrace::symbolize::elf::decompress_zlib;

// Decodes zlib streams with decompress_zlib and compares the result with bytes obtained some other
// way. Each committed record holds only a kind, size and seed beside its compressed body, so
// plain() regenerates the expected bytes and the body is decoded against them. The other tests
// cut, extend or damage those same records, spell out small streams by hand, or have a child
// python3 produce fresh ones. The two constants drive plain() and the choice of bit flips, and the
// Python script repeats them as literals.
constexpr uint64_t LCG_MUL = 6364136223846793005ull;
constexpr uint64_t LCG_ADD = 1442695040888963407ull;
const char* const WORDS[] = {"orva", "tour",   "demo",  "worker", "frame", "symbol",
                             "line", "inline", "stack", "unwind", "panic", "=",
                             "(",    ")",      "{",     "}",      "0x1f",  "return"};

// The same inputs as gen_streams.py makes.
std::vector<uint8_t> plain(int kind, size_t size, uint64_t seed) {
  // The low bit is forced on, so seeds 4 and 5 give the same bytes. The whole sequence has to
  // match the one the committed streams were made from, down to each shift and modulus.
  uint64_t x = seed | 1;
  std::vector<uint8_t> out;
  if (kind == 0) {
    size_t n = 0;
    while (out.size() < size) {
      x = x * LCG_MUL + LCG_ADD;
      const char* w = WORDS[(x >> 33) % (sizeof WORDS / sizeof *WORDS)];
      out.insert(out.end(), w, w + std::strlen(w));
      ++n;
      // A newline follows every 11th word and a space each of the others.
      out.push_back(n % 11 == 0 ? '\n' : ' ');
    }
  } else if (kind == 1) {
    while (out.size() < size) {
      x = x * LCG_MUL + LCG_ADD;
      out.push_back(static_cast<uint8_t>(x >> 56));
    }
  } else {
    while (out.size() < size) {
      x = x * LCG_MUL + LCG_ADD;
      // Appends a run of 1 to 300 equal bytes, its length taken from bits 40 and up and its value
      // from the top eight bits.
      out.insert(out.end(), ((x >> 40) % 300) + 1, static_cast<uint8_t>(x >> 56));
    }
  }
  // Whole words and runs can overshoot: for size 10, a first run of 300 bytes is cut back to 10.
  out.resize(size);
  return out;
}

// The length of `out` tells the decoder how much output to expect, so callers must size it before
// the call.
bool inflate(const std::vector<uint8_t>& z, std::vector<uint8_t>& out) {
  return decompress_zlib(Bytes(z.data(), z.size()), MutBytes(out.data(), out.size()));
}

struct Record {
  int kind;
  uint32_t size, seed;
  std::vector<uint8_t> z;
};

std::vector<Record> committed_streams() {
  std::ifstream f(ORVA_SOURCE_DIR "/tests/backtrace/symbolize/zlib/streams.bin", std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<Record> r;
  size_t p = 0;
  // Copies through memcpy because the fields lie at offsets 1, 5 and 9 of a record and need not be
  // aligned. The value is read in the host's byte order.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, all.data() + at, 4);
    return v;
  };
  // A record is a 13-byte head (kind at 0, size at 1, seed at 5, compressed length at 9) followed
  // by the compressed bytes. The loop ends once fewer than 13 bytes remain.
  while (p + 13 <= all.size()) {
    Record rec{all[p], u32(p + 1), u32(p + 5), {}};
    const uint32_t n = u32(p + 9);
    p += 13;
    rec.z.assign(all.begin() + p, all.begin() + p + n);
    p += n;
    r.push_back(std::move(rec));
  }
  return r;
}

TEST(SymbolizeInflate, CommittedStreamsFromPythonZlib) {
  auto recs = committed_streams();
  // An unreadable file gives an empty list, over which the loop below would pass without decoding
  // anything. The exact count turns that into a failure, and has to change whenever records are
  // added or removed.
  ASSERT_EQ(recs.size(), 81u);
  for (const Record& r : recs) {
    const auto want = plain(r.kind, r.size, r.seed);
    // The filler makes bytes the decoder never wrote stand out in the comparison, where zeros
    // might pass for real output.
    std::vector<uint8_t> out(want.size(), 0xAA);
    EXPECT_TRUE(inflate(r.z, out)) << "kind " << r.kind << " size " << r.size << " seed " << r.seed;
    EXPECT_EQ(out, want) << "kind " << r.kind << " size " << r.size << " seed " << r.seed;
  }
}

TEST(SymbolizeInflate, OutputMustBeFilledExactly) {
  for (const Record& r : committed_streams()) {
    // For an empty record `r.size - 1` would wrap to 4294967295 and ask for a buffer of about 4
    // GiB.
    if (r.size == 0) continue;
    std::vector<uint8_t> small(r.size - 1), big(r.size + 1);
    EXPECT_FALSE(inflate(r.z, small)) << r.seed;
    EXPECT_FALSE(inflate(r.z, big)) << r.seed;
  }
}

TEST(SymbolizeInflate, EveryTruncationAndTrailingByteFails) {
  auto recs = committed_streams();
  for (size_t i = 0; i < recs.size(); i += 4) {
    const Record& r = recs[i];
    std::vector<uint8_t> out(r.size);
    // Every prefix of the short streams, a spread of prefixes of long ones.
    const size_t step = r.z.size() < 600 ? 1 : r.z.size() / 97;
    // A 1000-byte stream is cut at every 10th byte, a 500-byte one at every byte. The empty prefix
    // is included, and the full length is left out because that stream is valid.
    for (size_t n = 0; n < r.z.size(); n += step) {
      std::vector<uint8_t> cut(r.z.begin(), r.z.begin() + n);
      EXPECT_FALSE(inflate(cut, out)) << "seed " << r.seed << " cut at " << n;
    }
    std::vector<uint8_t> longer = r.z;
    // The body and checksum are still intact here, so only the extra byte after them can cause the
    // refusal.
    longer.push_back(0);
    EXPECT_FALSE(inflate(longer, out)) << r.seed;
  }
}

TEST(SymbolizeInflate, DamagedStreamsFailOrDecodeWithinBounds) {
  // Bit flips anywhere: header, block headers, code lengths, data and the
  // checksum. Only the checksum may let a damaged body through, and then
  // the output must still be the right size; under ASan any stray access
  // shows.
  auto recs = committed_streams();
  // The fixed start value makes each run flip the same bits, so a failure can be repeated.
  uint64_t x = 99;
  for (const Record& r : recs) {
    if (r.z.size() > 3000) continue;
    for (int k = 0; k < 40; ++k) {
      x = x * LCG_MUL + LCG_ADD;
      // Starts from the intact stream each round, so exactly one bit differs and flips never add
      // up or cancel out.
      std::vector<uint8_t> z = r.z;
      z[(x >> 20) % z.size()] ^= static_cast<uint8_t>(1u << ((x >> 8) % 8));
      std::vector<uint8_t> out(r.size);
      // Success is not an error in itself, as a flip may land in bits that carry no data. It is
      // accepted only with the original bytes.
      if (inflate(z, out)) {
        EXPECT_EQ(out, plain(r.kind, r.size, r.seed)) << r.seed;
      }
    }
  }
}

TEST(SymbolizeInflate, HandMadeStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> z;
    std::vector<uint8_t> out;
    bool ok;
  };
  // The two header bytes, read big-endian, must be a multiple of 31: 0x789C is 31 * 996, while
  // 0x789D leaves 1. 0x78BB also divides evenly, so that case rests on its dictionary bit. The
  // last four bytes are the Adler-32: 1 for no data, and for 'ab' the sums 196 (0xC4) and 294
  // (0x126).
  const std::vector<Case> cases = {
      {"empty fixed block", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, true},
      {"stored block 'ab'",
       {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b', 0x01, 0x26, 0x00, 0xC4},
       {'a', 'b'},
       true},
      {"stored length and its complement disagree",
       {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFE, 'a', 'b', 0x01, 0x26, 0x00, 0xC4},
       {'a', 'b'},
       false},
      {"header check fails", {0x78, 0x9D, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, false},
      {"not deflate", {0x79, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, false},
      {"preset dictionary", {0x78, 0xBB, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, false},
      {"reserved block type", {0x78, 0x9C, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, false},
      {"wrong checksum", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02}, {}, false},
      // Fixed block: literal 'a', then a match of length 3 at distance 2
      // reaching before the start of the output.
      {"distance before the start",
       {0x78, 0x9C, 0x4B, 0x04, 0x42, 0x00, 0, 0, 0, 0},
       {0, 0, 0, 0},
       false},
      // Dynamic block header announcing 287 literal/length codes.
      {"too many length codes", {0x78, 0x9C, 0xF5, 0x07, 0, 0, 0, 0, 0, 0}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.out.size());
    EXPECT_EQ(inflate(c.z, out), c.ok) << c.what;
    // For rejected streams only the verdict is checked; what is left in `out` is not specified
    // here.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.what;
    }
  }
}

// Streams made now by Python's zlib over a spread of sizes and settings.
TEST(SymbolizeInflate, LiveStreamsFromPythonZlib) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  // Each case is written as two little-endian 32-bit lengths, the data, then its stream. The
  // script's generator starts from a constant, so sizes, data and settings repeat from run to run.
  const char* script = R"(
import sys, zlib, struct
out = bytearray()
x = 12345
def nxt():
    global x
    x = (x * 6364136223846793005 + 1442695040888963407) & ((1 << 64) - 1)
    return x
for i in range(60):
    size = nxt() % 200000
    kind = nxt() % 3
    if kind == 0:
        data = bytes((nxt() >> 61) + 97 for _ in range(size))
    elif kind == 1:
        data = bytes(nxt() >> 56 for _ in range(min(size, 20000)))
    else:
        data = bytes(((i * 7) // ((nxt() % 50) + 1)) & 0xFF for i in range(size))
    level = nxt() % 10
    strategy = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED][nxt() % 5]
    wbits = 9 + nxt() % 7
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 1 + nxt() % 9, strategy)
    z = c.compress(data) + c.flush()
    out += struct.pack('<II', len(data), len(z)) + data + z
sys.stdout.buffer.write(out)
)";
  orva_test::ChildSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-c", script};
  spec.timeout_ms = 120000;
  auto r = orva_test::run_child(spec);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string& s = r.out;
  size_t p = 0, cases = 0;
  while (p + 8 <= s.size()) {
    uint32_t n, zn;
    std::memcpy(&n, s.data() + p, 4);
    std::memcpy(&zn, s.data() + p + 4, 4);
    p += 8;
    // Must come before the slices below, since iterators beyond the end of the output would be
    // undefined behaviour.
    ASSERT_LE(p + n + zn, s.size());
    std::vector<uint8_t> want(s.begin() + p, s.begin() + p + n);
    std::vector<uint8_t> z(s.begin() + p + n, s.begin() + p + n + zn);
    p += n + zn;
    std::vector<uint8_t> out(n);
    EXPECT_TRUE(inflate(z, out)) << "case " << cases;
    // Compared as a bool so that a mismatch reports the case number and not the contents.
    EXPECT_TRUE(out == want) << "case " << cases;
    ++cases;
  }
  // Matches range(60) in the script; output that stops early would otherwise just end the loop.
  EXPECT_EQ(cases, 60u);
}

}  // namespace
