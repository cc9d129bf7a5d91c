// Operation sequences on the ordered map against std::map: inserts,
// removals, lookups, pops, entries and ranges from both ends, with the node
// invariants checked as the map changes.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/collections/btree/map.hpp>

#include "collections/btree/invariants.hpp"
#include "fuzz/fuzz.hpp"

namespace {

using orva::u64;
using orva::collections::Bound;
using orva::collections::BTreeMap;

Bound<u64> bound(uint8_t kind, const u64& k) {
  switch (kind % 3) {
    case 0:
      return Bound<u64>::included(k);
    case 1:
      return Bound<u64>::excluded(k);
    default:
      return Bound<u64>::unbounded();
  }
}

}  // namespace

// The failing step, built only when a check fails.
#define AT ("step " + std::to_string(step))

ORVA_FUZZ_TARGET(btree) {
  using namespace orva_fuzz;
  Input in{data, size};
  // Small key spaces make collisions, merges and steals common.
  const u64 space = 1 + in.byte() * 4;
  BTreeMap<u64, u64> m;
  std::map<u64, u64> want;
  int step = 0;
  while (in.n > 0 && step++ < 1000) {
    const uint8_t op = in.byte();
    const u64 k = in.u16() % space;
    switch (op % 8) {
      case 0:
      case 1: {
        const u64 v = in.u16();
        auto old = m.insert(k, v);
        auto it = want.find(k);
        ORVA_FUZZ_CHECK(old.is_some() == (it != want.end()), AT);
        if (old) ORVA_FUZZ_CHECK(*old == it->second, AT);
        want[k] = v;
        break;
      }
      case 2:
      case 3: {
        auto got = m.remove(k);
        auto it = want.find(k);
        ORVA_FUZZ_CHECK(got.is_some() == (it != want.end()), AT);
        if (got) {
          ORVA_FUZZ_CHECK(*got == it->second, AT);
          want.erase(it);
        }
        break;
      }
      case 4: {
        u64* v = m.get(k);
        auto it = want.find(k);
        ORVA_FUZZ_CHECK((v != nullptr) == (it != want.end()), AT);
        if (v) ORVA_FUZZ_CHECK(*v == it->second, AT);
        break;
      }
      case 5: {
        auto got = (op & 8) ? m.pop_first() : m.pop_last();
        ORVA_FUZZ_CHECK(got.is_some() == !want.empty(), AT);
        if (got) {
          auto it = (op & 8) ? want.begin() : std::prev(want.end());
          ORVA_FUZZ_CHECK(got->first == it->first && got->second == it->second, AT);
          want.erase(it);
        }
        break;
      }
      case 6: {
        auto [v, inserted] = m.try_emplace(k, k * 3);
        ORVA_FUZZ_CHECK(inserted == (want.find(k) == want.end()), AT);
        auto it = want.emplace(k, k * 3).first;
        ORVA_FUZZ_CHECK(*v == it->second, AT);
        break;
      }
      default: {
        // A range with valid bounds, walked from the front or alternately
        // from both ends.
        u64 a = k, b = in.u16() % space;
        if (a > b) std::swap(a, b);
        uint8_t ka = in.byte(), kb = in.byte();
        if (a == b && ka % 3 == 1 && kb % 3 == 1) kb = 0;
        auto lo = bound(ka, a), hi = bound(kb, b);
        auto first = want.begin(), last = want.end();
        if (ka % 3 == 0) first = want.lower_bound(a);
        if (ka % 3 == 1) first = want.upper_bound(a);
        if (kb % 3 == 0) last = want.upper_bound(b);
        if (kb % 3 == 1) last = want.lower_bound(b);
        std::vector<std::pair<u64, u64>> expect;
        if (first != want.end() && (last == want.end() || first->first < last->first))
          expect.assign(first, last);
        // Alternating ends fill the result from both sides inwards.
        std::vector<std::pair<u64, u64>> head, tail;
        auto r = m.range(lo, hi);
        bool from_front = true;
        while (true) {
          const bool front = from_front || !(op & 16);
          auto e = front ? r.next() : r.next_back();
          if (!e) break;
          (front ? head : tail).emplace_back(e->key, e->value);
          from_front = !from_front;
        }
        head.insert(head.end(), tail.rbegin(), tail.rend());
        ORVA_FUZZ_CHECK(head == expect, AT);
        break;
      }
    }
    ORVA_FUZZ_CHECK(m.len() == want.size(), AT);
    // Every change of a small map is checked; a large one every 32 steps, so
    // that long sequences stay cheap.
    if (op % 8 < 6 && (m.len() < 64 || step % 32 == 0)) {
      const std::string bad = btree_test::invariants(m);
      ORVA_FUZZ_CHECK(bad.empty(), AT + ": " + bad);
    }
  }
  ORVA_FUZZ_CHECK(btree_test::invariants(m).empty(), "at the end");
  auto it = want.begin();
  for (const auto& e : m) {
    ORVA_FUZZ_CHECK(it != want.end() && e.key == it->first && e.value == it->second, "iteration");
    ++it;
  }
  ORVA_FUZZ_CHECK(it == want.end(), "iteration");
  return 0;
}
