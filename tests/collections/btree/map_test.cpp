// The ordered map against std::map, with the node invariants checked after
// every step, and the exact shapes of splits, merges and steals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <orva/collections/btree/map.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>

#include "collections/btree/invariants.hpp"
#include "support/render.hpp"

namespace {

using orva::u64;
using orva::usize;
using orva::collections::Bound;
using orva::collections::BTreeMap;
namespace node = orva::collections::btree::node;
using btree_test::invariants;

// A 24-byte, 8-aligned stand-alone type used as both key and value, which makes the offsets
// asserted below easy to work out by hand.
struct alignas(8) Bytes24 {
  unsigned char b[24];
};
using Leaf24 = node::LeafNode<Bytes24, Bytes24>;
using Internal24 = node::InternalNode<Bytes24, Bytes24>;
// Eleven keys of 24 bytes take 264, so keys at 8 put the values at 8 + 264 = 272 and the two
// 16-bit fields at 272 + 264 = 536. Alignment to 8 rounds 540 up to 544. Twelve 8-byte edges then
// give 544 + 96 = 640 for the internal node.
static_assert(sizeof(Leaf24) == 544 && sizeof(Internal24) == 640);
static_assert(offsetof(Leaf24, keys) == 8 && offsetof(Leaf24, values) == 272);
static_assert(offsetof(Leaf24, slot_in_parent) == 536 && offsetof(Leaf24, len) == 538);
// The edges start exactly where a leaf ends, so an internal node has the leaf layout as its
// prefix. The cast in shape() relies on that.
static_assert(offsetof(Internal24, edges) == 544);
static_assert(sizeof(BTreeMap<u64, u64>) == 24);

// Sizes of the root's children, left to right (the root's own size first).
template <typename K, typename V>
std::vector<usize> shape(const BTreeMap<K, V>& m) {
  // A map without a root gives an empty vector and a single leaf gives one number, so the length
  // of the result also tells the tests whether the root has children.
  std::vector<usize> out;
  auto* r = m.root_node();
  if (r == nullptr) return out;
  out.push_back(r->len);
  if (m.height() > 0) {
    // The cast is valid only above height 0, since a leaf has no edges array behind it.
    auto* in = reinterpret_cast<node::InternalNode<K, V>*>(r);
    // The bound is inclusive because a node with len keys has len + 1 children.
    for (usize i = 0; i <= r->len; ++i) out.push_back(in->edges[i]->len);
  }
  return out;
}

// Copies the entries out in iteration order, so one comparison with the expected vector checks
// order, keys and values together.
template <typename M>
std::vector<std::pair<u64, u64>> forward(const M& m) {
  std::vector<std::pair<u64, u64>> out;
  auto it = m.iter();
  while (auto e = it.next()) out.emplace_back(e->key, e->value);
  return out;
}

TEST(BTreeMap, RandomOperationsAgainstStdMap) {
  struct Case {
    // A small key space makes repeated inserts and successful removals frequent; a large one makes
    // most lookups miss. The fixed seeds make a failing step reproducible.
    u64 key_space;
    int steps;
    unsigned seed;
  } cases[] = {{50, 4000, 1}, {2000, 20000, 2}, {1000000, 20000, 3}, {300, 30000, 4}};
  for (const Case& c : cases) {
    std::mt19937_64 rng(c.seed);
    BTreeMap<u64, u64> m;
    std::map<u64, u64> oracle;
    for (int step = 0; step < c.steps; ++step) {
      u64 k = rng() % c.key_space;
      // op lies in 0..99 and the branches below cut it up. In the first half 0-59 inserts, 60-89
      // removes, 90-94 looks up and 95-99 walks a range; in the second half the cuts are at 30, 60
      // and 65, so ranges get the remaining 35.
      unsigned op = rng() % 100;
      // Grow for the first half, shrink in the second.
      unsigned insert_share = step < c.steps / 2 ? 60 : 30;
      if (op < insert_share) {
        u64 v = rng();
        auto old = m.insert(k, v);
        // The oracle is searched before it is updated, so it still holds the value that insert
        // should have handed back.
        auto it = oracle.find(k);
        ASSERT_EQ(old.is_some(), it != oracle.end());
        if (old) {
          EXPECT_EQ(*old, it->second);
        }
        oracle[k] = v;
      } else if (op < insert_share + 30) {
        auto got = m.remove(k);
        auto it = oracle.find(k);
        ASSERT_EQ(got.is_some(), it != oracle.end());
        if (got) {
          EXPECT_EQ(*got, it->second);
          oracle.erase(it);
        }
      } else if (op < insert_share + 35) {
        const u64* v = m.get(k);
        auto it = oracle.find(k);
        ASSERT_EQ(v != nullptr, it != oracle.end());
        if (v) {
          EXPECT_EQ(*v, it->second);
        }
      } else {
        // The width is 0 up to key_space / 10 + 1, for instance 0..6 when the space is 50. Width 0
        // gives an included start equal to an excluded end, which is a legal empty range, and hi
        // may lie beyond the largest key.
        u64 hi = k + rng() % (c.key_space / 10 + 2);
        std::vector<u64> got, want;
        for (auto [key, value] : m.range(Bound<u64>::included(k), Bound<u64>::excluded(hi)))
          got.push_back(key);
        // lower_bound at both ends expresses the half-open range: the first key not below k up to,
        // but without, the first key not below hi.
        for (auto it = oracle.lower_bound(k); it != oracle.lower_bound(hi); ++it)
          want.push_back(it->first);
        ASSERT_EQ(got, want);
      }
      ASSERT_EQ(m.len(), oracle.size());
      // The checker returns a description of what it found, and an empty string means that nothing
      // is broken. Checking after each step pins a fault to the operation that caused it.
      std::string bad = invariants(m);
      ASSERT_EQ(bad, "") << "step " << step << " seed " << c.seed;
      if (step % 500 == 0) {
        // The full comparison copies both maps, so it runs at one step in 500 while the length is
        // compared at each step.
        std::vector<std::pair<u64, u64>> want(oracle.begin(), oracle.end());
        ASSERT_EQ(forward(m), want);
      }
    }
    // Backwards iteration sees the same entries.
    std::vector<u64> back;
    auto it = m.iter();
    while (auto e = it.next_back()) back.push_back(e->key);
    std::vector<u64> want;
    for (auto p = oracle.rbegin(); p != oracle.rend(); ++p) want.push_back(p->first);
    EXPECT_EQ(back, want);
    // Drain through removals of the first key.
    while (auto e = m.pop_first()) {
      // The oracle still holds the entry here; it is erased after the comparison, which keeps both
      // maps in step for the next round.
      ASSERT_EQ(e->first, oracle.begin()->first);
      oracle.erase(oracle.begin());
      ASSERT_EQ(invariants(m), "");
    }
    // A map that has been emptied keeps no node at all, rather than an empty leaf.
    EXPECT_EQ(m.root_node(), nullptr);
  }
}

// The length is passed along explicitly, so keys with an embedded NUL come back whole.
std::string bytes_of(const orva::ffi::OsString& s) {
  auto b = s.as_slice().as_encoded_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}
// Builds an owned key, which can outlive the string it was made from; the map needs that for the
// keys it stores.
orva::ffi::OsString os(const std::string& s) {
  orva::ffi::OsString o;
  o.push(orva::ffi::OsStr(orva::Bytes(s.data(), s.size())));
  return o;
}
// Borrows the bytes of s, so the result must not outlive s. It suits lookups and removals, where
// the key is needed during the call alone.
orva::ffi::OsStr view(const std::string& s) {
  return orva::ffi::OsStr(orva::Bytes(s.data(), s.size()));
}

TEST(BTreeMap, ByteStringKeysOrderAsUnsignedBytesShorterFirst) {
  // std::string compares as unsigned char through char_traits, which is the
  // order the map must keep.
  std::mt19937 rng(7);
  BTreeMap<orva::ffi::OsString, int> m;
  std::map<std::string, int> oracle;
  // The bytes from 0x80 up would sort before 'A' if compared as signed char, and the NUL would cut
  // a key short if any step treated it as a C string.
  const char alphabet[] = {'A', 'P', 'T', 'H', '\0', '\x7f', '\x80', '\xff'};
  for (int step = 0; step < 6000; ++step) {
    std::string k;
    // Lengths 0 to 4 over eight letters include the empty key and many keys that are prefixes of
    // others, and they repeat often enough for replacements and successful removals.
    usize n = rng() % 5;
    for (usize i = 0; i < n; ++i) k.push_back(alphabet[rng() % sizeof alphabet]);
    if (rng() % 3 != 0) {
      auto old = m.insert(os(k), step);
      ASSERT_EQ(old.is_some(), oracle.count(k) == 1);
      oracle[k] = step;
    } else {
      // The stored keys are owned strings and the search key is a borrowed view, so both forms
      // must compare alike for the entry to be found.
      auto got = m.remove(view(k));
      ASSERT_EQ(got.is_some(), oracle.erase(k) == 1);
    }
    ASSERT_EQ(invariants(m), "");
  }
  std::vector<std::string> keys;
  auto it = m.iter();
  while (auto e = it.next()) keys.push_back(bytes_of(e->key));
  std::vector<std::string> want;
  for (auto& p : oracle) want.push_back(p.first);
  EXPECT_EQ(keys, want);

  BTreeMap<orva::ffi::OsString, int> path;
  // The longer key goes in first, so finding PATH in front shows sorting and not insertion order.
  path.insert(os("PATH2"), 2);
  path.insert(os("PATH"), 1);
  EXPECT_EQ(bytes_of(path.first_key_value()->key), "PATH");
  EXPECT_EQ(orva_test::show<"{:?}">(path), "{\"PATH\": 1, \"PATH2\": 2}");
}

TEST(BTreeMap, InsertingAnExistingKeyReplacesTheValueAndKeepsTheFirstKey) {
  BTreeMap<orva::ffi::OsString, int> m;
  orva::ffi::OsString first = os("HOME");
  first.reserve(100);  // tells the stored key object from the later one
  // Read before the move, because afterwards the capacity belongs to the key inside the map.
  usize cap = first.capacity();
  EXPECT_TRUE(m.insert(std::move(first), 1).is_none());
  auto old = m.insert(os("HOME"), 2);
  ASSERT_TRUE(old.is_some());
  EXPECT_EQ(*old, 1);
  // Had the second insert swapped in its own key object, the capacity reserved above would be
  // gone.
  EXPECT_EQ(m.first_key_value()->key.capacity(), cap);
  EXPECT_EQ(*m.get(view("HOME")), 2);
  EXPECT_EQ(m.len(), 1u);
}

TEST(BTreeMap, LeafSplitPointsDependOnTheInsertionEdge) {
  // A full leaf of keys 10, 20, ..., 110 receives key 10 * i + 5, at edge i;
  // the root then holds one separator over two leaves of the sizes listed.
  struct Case {
    // The split point shifts with the edge so that both halves keep at least five keys. At edge 5,
    // key 55 joins 10..50 on the left and 60 moves up, leaving 70..110. At edge 6, 60 still moves
    // up but key 65 goes to the right. At edge 7, 70 moves up and key 75 lands in front of
    // 80..110.
    usize edge;
    usize left, right;
    u64 separator;
  } cases[] = {
      {0, 5, 6, 50}, {3, 5, 6, 50}, {4, 5, 6, 50}, {5, 6, 5, 60},
      {6, 5, 6, 60}, {7, 6, 5, 70}, {9, 6, 5, 70}, {11, 6, 5, 70},
  };
  for (const Case& c : cases) {
    BTreeMap<u64, u64> m;
    for (u64 k = 10; k <= 110; k += 10) m.insert(k, k);
    ASSERT_EQ(shape(m), std::vector<usize>{11});
    // Edge 0 gives key 5, below all the others, and edge 11 gives 115, above them all.
    m.insert(c.edge * 10 + 5, 0);
    EXPECT_EQ(shape(m), (std::vector<usize>{1, c.left, c.right})) << "edge " << c.edge;
    EXPECT_EQ(*m.root_node()->key(0), c.separator) << "edge " << c.edge;
    EXPECT_EQ(m.height(), 1u);
    EXPECT_EQ(invariants(m), "");
  }
  // Eleven keys stay in one leaf; the twelfth splits it.
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 11; ++k) m.insert(k, k);
  EXPECT_EQ(shape(m), std::vector<usize>{11});
  EXPECT_EQ(m.height(), 0u);
  // Appending is the edge 11 case: 0..5 stay on the left, 6 moves up and 7..11 form the right
  // leaf.
  m.insert(11, 11);
  EXPECT_EQ(shape(m), (std::vector<usize>{1, 6, 5}));
}

TEST(BTreeMap, UnderfullLeafMergesOrStealsByCombinedSize) {
  // Keys 10..120 ascending: leaves [10..60] (6), separator 70, [80..120] (5).
  auto build = [](int extra_left) {
    BTreeMap<u64, u64> m;
    for (u64 k = 10; k <= 120; k += 10) m.insert(k, k);
    // The extra keys start at 1 and so land in the left leaf, below 10. One of them raises that
    // leaf from 6 keys to 7.
    for (int i = 0; i < extra_left; ++i) m.insert(1 + i, 0);
    return m;
  };
  {
    // Left sibling of 5: 5 + 4 + separator = 10 keys in one leaf.
    auto m = build(0);
    // This takes the left leaf from 6 keys to 5, the minimum, so nothing is rebalanced yet.
    m.remove(10);
    ASSERT_EQ(shape(m), (std::vector<usize>{1, 5, 5}));
    m.remove(120);
    EXPECT_EQ(shape(m), std::vector<usize>{10});
    EXPECT_EQ(m.height(), 0u);
  }
  {
    // Left sibling of 6: 6 + 4 + separator = 11 still fits.
    auto m = build(0);
    m.remove(120);
    EXPECT_EQ(shape(m), std::vector<usize>{11});
  }
  {
    // Left sibling of 7: one pair moves through the parent.
    auto m = build(1);
    ASSERT_EQ(shape(m), (std::vector<usize>{1, 7, 5}));
    // The right leaf drops to 4 keys, and 7 + 1 + 4 = 12 exceeds the 11 that fit. So 70 comes down
    // to the right leaf and 60, the largest key on the left, takes its place in the root.
    m.remove(120);
    EXPECT_EQ(shape(m), (std::vector<usize>{1, 6, 5}));
    EXPECT_EQ(*m.root_node()->key(0), 60u);
    EXPECT_EQ(invariants(m), "");
  }
  {
    // The leftmost leaf takes from its right sibling: [10..60] (6),
    // separator 70, [80..140] (7); the second removal leaves 4 keys and
    // 4 + 1 + 7 does not fit, so the separator comes down and 80 goes up.
    auto m = build(0);
    m.insert(130, 0);
    m.insert(140, 0);
    ASSERT_EQ(shape(m), (std::vector<usize>{1, 6, 7}));
    // The first removal leaves exactly 5 keys; it is the second that falls below the minimum and
    // triggers the steal.
    m.remove(10);
    m.remove(20);
    EXPECT_EQ(shape(m), (std::vector<usize>{1, 5, 6}));
    EXPECT_EQ(*m.root_node()->key(0), 80u);
    EXPECT_EQ(invariants(m), "");
  }
}

TEST(BTreeMap, InternalKeyIsReplacedByItsPredecessor) {
  // [0..5] 6 [7..11]: the separator's predecessor 5 leaves a leaf of 6.
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 12; ++k) m.insert(k, k * 2);
  auto got = m.remove(6);
  ASSERT_TRUE(got.is_some());
  // The returned value is that of the removed key 6, not the 10 that belongs to the predecessor
  // moved into its slot.
  EXPECT_EQ(*got, 12u);
  EXPECT_EQ(shape(m), (std::vector<usize>{1, 5, 5}));
  EXPECT_EQ(*m.root_node()->key(0), 5u);
  EXPECT_EQ(*m.root_node()->val(0), 10u);
  // Now the predecessor's leaf underflows and merges: the separator moves
  // down first and is then overwritten by the predecessor, and the emptied
  // root gives way to the merged leaf.
  got = m.remove(5);
  // Taking predecessor 4 out leaves 0..3 on the left, and 4 + 1 + 5 = 10 keys fit in one leaf. The
  // slot to overwrite has by then moved from the root into that leaf, so the removal has to follow
  // it; otherwise 5 would survive and 4 would be lost.
  EXPECT_EQ(*got, 10u);
  EXPECT_EQ(m.height(), 0u);
  std::vector<std::pair<u64, u64>> want;
  for (u64 k : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) want.emplace_back(k, k * 2);
  EXPECT_EQ(forward(m), want);
  EXPECT_EQ(invariants(m), "");

  // Deep trees: every root separator in turn until the tree is one leaf.
  BTreeMap<u64, u64> big;
  for (u64 k = 0; k < 3000; ++k) big.insert(k, k);
  ASSERT_GE(big.height(), 3u);
  while (big.height() > 0) {
    // The key is copied out before the removal, which may overwrite or free the node it was read
    // from. Each round removes one entry, so the loop ends.
    u64 sep = *big.root_node()->key(0);
    ASSERT_EQ(*big.remove(sep), sep);
    ASSERT_EQ(big.get(sep), nullptr);
    ASSERT_EQ(invariants(big), "");
  }
}

TEST(BTreeMap, IterationFromBothEndsMeetsInTheMiddle) {
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 1000; ++k) m.insert(k * 3, k);
  auto it = m.iter();
  EXPECT_EQ(*it.len(), 1000u);
  std::vector<u64> front, back;
  for (int i = 0;; ++i) {
    // Steps 0, 3, 6 and so on take from the back: 334 entries against 666 from the front. The
    // front ends at 665 * 3 = 1995 and the back at 666 * 3 = 1998, hence the difference of 3
    // checked below.
    auto e = i % 3 == 0 ? it.next_back() : it.next();
    if (!e) break;
    (i % 3 == 0 ? back : front).push_back(e->key);
  }
  EXPECT_EQ(front.size() + back.size(), 1000u);
  EXPECT_LT(front.back(), back.back());
  EXPECT_EQ(front.back() + 3, back.back());
  // An exhausted iterator keeps answering none from either end, so the two ends do not run past
  // each other.
  EXPECT_TRUE(it.next().is_none());
  EXPECT_TRUE(it.next_back().is_none());

  // Values change in place through the mutable iteration.
  for (auto [k, v] : m) v += 1;
  // Key 300 was stored with value 100, and the loop above added one through its binding.
  EXPECT_EQ(*m.get(300), 101u);
}

TEST(BTreeMap, RangesMatchStdMapBounds) {
  BTreeMap<u64, u64> m;
  std::map<u64, u64> oracle;
  // Just the even keys exist, so the bounds tried below fall both on stored keys and into the gaps
  // between them.
  for (u64 k = 0; k < 500; k += 2) {
    m.insert(k, k);
    oracle[k] = k;
  }
  using B = Bound<u64>;
  for (u64 lo = 0; lo < 60; lo += 3) {
    for (u64 hi = lo; hi < 70; hi += 5) {
      for (int kinds = 0; kinds < 9; ++kinds) {
        // kinds is read as two base-3 digits, start then end: 5 gives lk = 1 and hk = 2, an
        // excluded start with no upper bound.
        int lk = kinds / 3, hk = kinds % 3;
        // Two equal excluded bounds panic, which has its own test. The oracle could not express
        // them either: at 6 its first would stand on 8 and its last on 6, and the loop would never
        // meet its end.
        if (lo == hi && lk == 1 && hk == 1) continue;
        B lb = lk == 0 ? B::included(lo) : lk == 1 ? B::excluded(lo) : B::unbounded();
        B hb = hk == 0 ? B::included(hi) : hk == 1 ? B::excluded(hi) : B::unbounded();
        // An included start is the first key not below lo, an excluded one the first key above it.
        // For lo = 6 these are 6 and 8; for lo = 3, which is absent, both are 4.
        auto first = lk == 0   ? oracle.lower_bound(lo)
                     : lk == 1 ? oracle.upper_bound(lo)
                               : oracle.begin();
        // last is one past the final entry, so the two functions swap roles: an included end needs
        // upper_bound to take hi in.
        auto last = hk == 0   ? oracle.upper_bound(hi)
                    : hk == 1 ? oracle.lower_bound(hi)
                              : oracle.end();
        std::vector<u64> want;
        for (auto p = first; p != last; ++p) want.push_back(p->first);
        std::vector<u64> got;
        auto r = m.range(lb, hb);
        while (auto e = r.next()) got.push_back(e->key);
        ASSERT_EQ(got, want) << lo << " " << hi << " " << kinds;
        std::vector<u64> rev;
        auto r2 = m.range(lb, hb);
        while (auto e = r2.next_back()) rev.insert(rev.begin(), e->key);
        ASSERT_EQ(rev, want);
      }
    }
  }
}

// Runs f and returns the text of its panic, or an empty string if it returned normally. The hook
// installed for the call prints nothing, which keeps expected panics out of the test output.
std::string panic_text(const std::function<void()>& f) {
  namespace pk = orva::panicking;
  pk::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  auto r = orva::panic::catch_unwind(f);
  pk::take_hook().destroy();
  std::string msg;
  if (r.is_err()) {
    orva::Str s = pk::payload_as_str(r.error().as_ref());
    // The text is copied out first because s merely points at it and the payload is destroyed on
    // the next line.
    msg.assign(s.ptr, s.len);
    r.error().destroy();
  }
  return msg;
}

TEST(BTreeMap, MisorderedRangesPanic) {
  BTreeMap<u64, u64> m;
  m.insert(1, 1);
  using B = Bound<u64>;
  u64 three = 3, two = 2;
  EXPECT_EQ(panic_text([&] { (void)m.range(B::included(three), B::included(two)); }),
            "range start is greater than range end in BTreeMap");
  EXPECT_EQ(panic_text([&] { (void)m.range(B::excluded(two), B::excluded(two)); }),
            "range start and end are equal and excluded in BTreeMap");
  // Equal bounds with one side included are not misordered; they describe an empty range, so no
  // panic text comes back.
  EXPECT_EQ(panic_text([&] { (void)m.range(B::included(two), B::excluded(two)); }), "");
}

TEST(BTreeMap, EntriesAndMoveOnlyValues) {
  BTreeMap<u64, std::unique_ptr<int>> m;
  // The first call fills the vacant entry with 50. The second finds it occupied, drops its own 0
  // and returns the stored value, so adding one gives 51.
  m.entry(5).or_insert(std::make_unique<int>(50));
  *m.entry(5).or_insert(std::make_unique<int>(0)) += 1;
  EXPECT_EQ(**m.get(5), 51);
  bool called = false;
  m.entry(6).or_insert_with([&] {
    called = true;
    return std::make_unique<int>(60);
  });
  EXPECT_TRUE(called);
  // The entry exists, so the modification runs and the null passed to or_insert is not stored.
  m.entry(6).and_modify([](std::unique_ptr<int>& p) { *p = 61; }).or_insert(nullptr);
  EXPECT_EQ(**m.get(6), 61);
  // The default of a unique_ptr is null, and the entry is nevertheless present, as the occupied
  // check shows.
  EXPECT_EQ(m.entry(7).or_default(), nullptr);
  auto e = m.entry(7);
  EXPECT_TRUE(e.is_occupied());
  auto kv = e.remove_entry();
  EXPECT_EQ(kv.first, 7u);
  auto [v, inserted] = m.try_emplace(8, new int(80));
  EXPECT_TRUE(inserted);
  auto [v2, inserted2] = m.try_emplace(8, new int(81));
  EXPECT_FALSE(inserted2);
  EXPECT_EQ(v, v2);
  EXPECT_EQ(**v, 80);
  // Three hundred more entries force splits, which have to move the pointers since they cannot be
  // copied.
  for (u64 k = 100; k < 400; ++k) m.insert(k, std::make_unique<int>(static_cast<int>(k)));
  EXPECT_EQ(invariants(m), "");
  auto out = std::move(m).into_iter();
  // Converting to the owning iterator leaves the source as an empty map that can still be queried.
  EXPECT_EQ(m.len(), 0u);
  auto first = out.next();
  ASSERT_TRUE(first.is_some());
  EXPECT_EQ(first->key, 5u);
  EXPECT_EQ(*first->value, 51);
}

TEST(BTreeMap, OrderedAppendRejectsKeysThatDoNotSortLast) {
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 100; ++k) ASSERT_TRUE(m.try_push_back(k, k).is_ok());
  EXPECT_EQ(invariants(m), "");
  // 99 is already the last key, so this shows that an equal key is refused too: an appended key
  // must be strictly greater.
  auto r = m.try_push_back(99, 0);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(orva_test::show<"{}">(r.error()), "key is not properly ordered relative to neighbors");
  EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "UnorderedKeyError");
  EXPECT_EQ(m.len(), 100u);
}

TEST(BTreeMap, DebugFormsOfMapAndIterator) {
  BTreeMap<u64, orva::Str> m;
  EXPECT_EQ(orva_test::show<"{:?}">(m), "{}");
  m.insert(2, "two");
  m.insert(1, "one");
  EXPECT_EQ(orva_test::show<"{:?}">(m), "{1: \"one\", 2: \"two\"}");
  EXPECT_EQ(orva_test::show<"{:#?}">(m), "{\n    1: \"one\",\n    2: \"two\",\n}");
  // The iterator prints what it has yet to yield, so the entry already taken is missing from its
  // output.
  auto it = m.iter();
  (void)it.next();
  EXPECT_EQ(orva_test::show<"{:?}">(it), "{2: \"two\"}");
}

// Counts live objects; the one marked to explode panics in its destructor.
struct Tracked {
  static inline int live = 0;
  // No object carries the id -1, so this value switches the panic off.
  static inline int explode_at = -1;
  int id;
  explicit Tracked(int i) : id(i) { ++live; }
  // The moved-from object still runs its own destructor, so the new one has to be counted as well
  // for live to return to 0.
  Tracked(Tracked&& o) noexcept : id(o.id) { ++live; }
  // Destructors are noexcept by default, and a panic unwinding out of one would then terminate the
  // program.
  ~Tracked() noexcept(false) {
    // Counted down before the panic, so the exploding object is counted as destroyed too.
    --live;
    if (id == explode_at) {
      // Disarmed before panicking, so that no second destructor panics while the first panic
      // unwinds.
      explode_at = -1;
      orva::panicking::panic("value destructor exploded", ORVA_LOCATION());
    }
  }
};

TEST(BTreeMap, PanickingValueDestructorStillDestroysTheRest) {
  // The first key, one in the middle and the last, so the panic comes with many, some or no
  // entries left to destroy.
  for (int target : {0, 37, 499}) {
    {
      // Allocated by hand so that the destructor runs inside the guarded call and its panic can be
      // caught.
      auto* m = new BTreeMap<u64, Tracked>;
      for (int i = 0; i < 500; ++i) m->insert(static_cast<u64>(i), Tracked(i));
      ASSERT_EQ(Tracked::live, 500);
      Tracked::explode_at = target;
      EXPECT_EQ(panic_text([&] { delete m; }), "value destructor exploded");
    }
    EXPECT_EQ(Tracked::live, 0) << target;
  }
  // Half consumed by value, then dropped with the panic in the rest.
  {
    BTreeMap<u64, Tracked> m;
    for (int i = 0; i < 300; ++i) m.insert(static_cast<u64>(i), Tracked(i));
    EXPECT_EQ(panic_text([&] {
                auto it = std::move(m).into_iter();
                for (int i = 0; i < 150; ++i) (void)it.next();
                // Armed after ids 0..149 have been consumed and destroyed; 200 is among the
                // remaining entries, which are dropped when the iterator leaves the lambda.
                Tracked::explode_at = 200;
              }),
              "value destructor exploded");
  }
  EXPECT_EQ(Tracked::live, 0);
}

// A key whose comparison can be made to panic.
struct Touchy {
  // Shared by all keys, so it is switched on around a single insert and must be off before
  // anything else compares keys.
  static inline bool armed = false;
  u64 v;
  friend std::strong_ordering operator<=>(const Touchy& a, const Touchy& b) {
    if (armed) orva::panicking::panic("comparison exploded", ORVA_LOCATION());
    return a.v <=> b.v;
  }
  friend bool operator==(const Touchy& a, const Touchy& b) { return a.v == b.v; }
};

TEST(BTreeMap, PanickingComparisonLeavesTheMapIntact) {
  BTreeMap<Touchy, Tracked> m;
  // Even keys alone, so 51 is absent and belongs between 50 and 52.
  for (u64 k = 0; k < 100; ++k) m.insert(Touchy{k * 2}, Tracked(static_cast<int>(k)));
  Touchy::armed = true;
  EXPECT_EQ(panic_text([&] { m.insert(Touchy{51}, Tracked(1000)); }), "comparison exploded");
  Touchy::armed = false;
  // The rejected value was destroyed during unwinding, leaving the 100 stored ones.
  EXPECT_EQ(Tracked::live, 100);
  EXPECT_EQ(m.len(), 100u);
  EXPECT_EQ(invariants(m), "");
  m.insert(Touchy{51}, Tracked(1000));
  EXPECT_EQ(m.len(), 101u);
  m.clear();
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
