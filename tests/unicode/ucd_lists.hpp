// The plain property ranges and case mappings written by the table
// generator straight from the character database, beside the packed tables
// it writes: the exhaustive tests compare the two paths code point by code
// point.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace ucd {

struct CpRange {
  uint32_t first, last;
};
struct CpMapping {
  uint32_t cp;
  uint32_t to[3];
};

#include "unicode/ucd_lists.inc"

// Membership over every code point, built once from a range list.
class Set {
 public:
  template <size_t N>
  explicit Set(const CpRange (&rs)[N]) : bits_(0x110000, false) {
    for (const CpRange& r : rs)
      for (uint32_t c = r.first; c <= r.last; ++c) bits_[c] = true;
  }
  bool operator()(uint32_t c) const { return bits_[c]; }

 private:
  std::vector<bool> bits_;
};

using Mapping = std::array<uint32_t, 3>;

template <size_t N>
std::map<uint32_t, Mapping> mapping(const CpMapping (&ms)[N]) {
  std::map<uint32_t, Mapping> out;
  for (const CpMapping& m : ms) out[m.cp] = {m.to[0], m.to[1], m.to[2]};
  return out;
}

inline bool is_scalar(uint32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

}  // namespace ucd
