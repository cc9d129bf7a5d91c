// UTF-8 validation and lossy chunking against a plain reference decoder that
// follows the well-formed byte sequence table byte by byte.
#include <orva/str/lossy.hpp>
#include <orva/str/validations.hpp>

#include "fuzz/fuzz.hpp"

namespace {

// Length of the maximal valid prefix of a sequence starting at s[i] that is
// either a whole character (returns {len, true}) or the longest start of one
// ({len, false}; len >= 1 counts the bad lead byte alone).
struct Step {
  size_t len;
  bool complete;
};

Step reference_step(std::string_view s, size_t i) {
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, true};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  size_t k = 1;
  while (k < need) {
    if (i + k >= s.size()) return {k, false};
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) return {k, false};
    ++k;
  }
  return {need, true};
}

}  // namespace

ORVA_FUZZ_TARGET(utf8) {
  using namespace orva_fuzz;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // The reference's first error: where it is, and whether more input could
  // still complete the sequence (it runs into the end of the input).
  size_t i = 0;
  bool valid = true;
  size_t bad_len = 0;
  bool incomplete = false;
  while (i < in.size()) {
    Step st = reference_step(in, i);
    if (!st.complete) {
      valid = false;
      bad_len = st.len;
      incomplete = i + st.len == in.size() && static_cast<unsigned char>(in[i]) >= 0xC2 &&
                   static_cast<unsigned char>(in[i]) <= 0xF4;
      break;
    }
    i += st.len;
  }

  auto r = orva::str::validations::run_utf8_validation(as_bytes(in));
  ORVA_FUZZ_CHECK(r.is_ok() == valid, escaped(in));
  if (!valid) {
    const auto& e = r.error();
    ORVA_FUZZ_CHECK(e.valid_up_to() == i, escaped(in));
    if (incomplete) {
      ORVA_FUZZ_CHECK(e.error_len().is_none(), escaped(in));
    } else {
      ORVA_FUZZ_CHECK(e.error_len().is_some() && *e.error_len() == bad_len, escaped(in));
    }
  }

  // Lossy chunks: valid runs and maximal invalid subparts that rebuild the
  // input exactly.
  orva::str::Utf8Chunks chunks(as_bytes(in));
  size_t pos = 0;
  while (auto c = chunks.next()) {
    std::string_view v = view(c->valid), bad = view(c->invalid);
    ORVA_FUZZ_CHECK(in.substr(pos, v.size()) == v, escaped(in));
    for (size_t k = 0; k < v.size();) {
      Step st = reference_step(v, k);
      ORVA_FUZZ_CHECK(st.complete, escaped(in));
      k += st.len;
    }
    pos += v.size();
    ORVA_FUZZ_CHECK(in.substr(pos, bad.size()) == bad, escaped(in));
    if (pos < in.size()) {
      Step st = reference_step(in, pos);
      ORVA_FUZZ_CHECK(!st.complete && st.len == bad.size(), escaped(in));
    } else {
      ORVA_FUZZ_CHECK(bad.empty(), escaped(in));
    }
    pos += bad.size();
  }
  ORVA_FUZZ_CHECK(pos == in.size(), escaped(in));
  return 0;
}
