// B-tree nodes: the fixed-capacity leaf and internal node layouts and the
// node-level operations (search, insertion with splitting, removal with
// merging and stealing) that every instantiation of the ordered map shares.
//
// A node owns `len` initialised keys and values at the front of its arrays;
// an internal node also owns `len + 1` child edges. Each child records its
// parent and its edge index there, so every walk can go up as well as down.
// Nodes carry no height: the tree knows its height and every handle carries
// the height of its node, which is how a leaf is told from an internal node.
// Layer: allocation
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/support/option.hpp>

namespace orva::vec {
template <typename T>
class Vec;
}
namespace orva::sys::os_str::bytes {
class Buf;
}
namespace orva::ffi::c_str {
class CString;
}

namespace orva::collections::btree::node {

inline constexpr usize B = 6;
inline constexpr usize CAPACITY = 2 * B - 1;
inline constexpr usize MIN_KEYS = B - 1;

// Elements are moved between slots by relocation: a move into the new slot
// and destruction of the old one. Types that are safe to relocate with a
// plain byte copy say so here and move in bulk.
template <typename T>
struct Relocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};
template <typename T>
struct Relocatable<vec::Vec<T>> : std::true_type {};
template <>
struct Relocatable<sys::os_str::bytes::Buf> : std::true_type {};
template <>
struct Relocatable<ffi::c_str::CString> : std::true_type {};
template <typename T>
struct Relocatable<Option<T>> : Relocatable<T> {};

template <typename T>
ORVA_INLINE void relocate_one(T* dst, T* src) {
  if constexpr (Relocatable<T>::value) {
    __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
  } else {
    new (dst) T(std::move(*src));
    src->~T();
  }
}
// n elements from src to dst; the ranges may overlap in either direction.
template <typename T>
ORVA_INLINE void relocate_n(T* dst, T* src, usize n) {
  if constexpr (Relocatable<T>::value) {
    __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
  } else if (dst < src) {
    for (usize i = 0; i < n; ++i) relocate_one(dst + i, src + i);
  } else {
    for (usize i = n; i > 0; --i) relocate_one(dst + i - 1, src + i - 1);
  }
}

// Storage for N values of T, none of them constructed.
template <typename T, usize N>
struct Slots {
  alignas(T) unsigned char bytes[N * sizeof(T)];
  T* ptr() { return std::launder(reinterpret_cast<T*>(bytes)); }
  const T* ptr() const { return std::launder(reinterpret_cast<const T*>(bytes)); }
};

template <typename K, typename V>
struct InternalNode;

template <typename K, typename V>
struct LeafNode {
  InternalNode<K, V>* parent;
  Slots<K, CAPACITY> keys;
  Slots<V, CAPACITY> values;
  u16 slot_in_parent;
  u16 len;

  K* key(usize i) { return keys.ptr() + i; }
  V* val(usize i) { return values.ptr() + i; }
  const K* key(usize i) const { return keys.ptr() + i; }
  const V* val(usize i) const { return values.ptr() + i; }
};

template <typename K, typename V>
struct InternalNode {
  LeafNode<K, V> data;
  LeafNode<K, V>* edges[CAPACITY + 1];
};

// The internal consistency checks. Ordinary use cannot reach them.
enum class NodeCheck : u8 {
  EmptyInternalNode = 0,
  MergeCapacity = 1,
  MoveLength = 2,
  StealLeftRoom = 3,
  StealLeftCount = 4,
  StealRightRoom = 5,
  StealRightCount = 6,
  MergeTrackedEdge = 7,
};
ORVA_NORETURN ORVA_EXPORT ORVA_COLD void check_failed(NodeCheck which);

ORVA_INLINE void check(bool ok, NodeCheck which) {
  if (ORVA_UNLIKELY(!ok)) check_failed(which);
}

// A position in the tree: an edge (the gap before key `idx`) or a key,
// in a node of known height.
template <typename K, typename V>
struct Handle {
  LeafNode<K, V>* node;
  usize height;
  usize idx;

  friend bool operator==(const Handle& a, const Handle& b) {
    return a.node == b.node && a.idx == b.idx;
  }
};

// Outcome of descending the tree with a search key.
template <typename K, typename V>
struct SearchResult {
  Handle<K, V> handle;  // the key when found, else the leaf edge where it belongs
  bool found;
};

template <typename K, typename V>
struct Ops {
  using Leaf = LeafNode<K, V>;
  using Internal = InternalNode<K, V>;
  using H = Handle<K, V>;

  static constexpr alloc::Layout LEAF_LAYOUT{sizeof(Leaf), alignof(Leaf)};
  static constexpr alloc::Layout INTERNAL_LAYOUT{sizeof(Internal), alignof(Internal)};

  static Internal* as_internal(Leaf* n) { return reinterpret_cast<Internal*>(n); }
  static Leaf* child(Leaf* n, usize i) { return as_internal(n)->edges[i]; }

  static Leaf* new_leaf() {
    void* p = alloc::alloc(LEAF_LAYOUT);
    if (ORVA_UNLIKELY(p == nullptr)) alloc::handle_alloc_error(LEAF_LAYOUT);
    Leaf* n = static_cast<Leaf*>(p);
    n->parent = nullptr;
    n->len = 0;
    return n;
  }
  static Internal* new_internal() {
    void* p = alloc::alloc(INTERNAL_LAYOUT);
    if (ORVA_UNLIKELY(p == nullptr)) alloc::handle_alloc_error(INTERNAL_LAYOUT);
    Internal* n = static_cast<Internal*>(p);
    n->data.parent = nullptr;
    n->data.len = 0;
    return n;
  }
  // Frees the node's memory only; its contents have been moved or destroyed.
  static void free_node(Leaf* n, usize height) {
    alloc::dealloc(n, height == 0 ? LEAF_LAYOUT : INTERNAL_LAYOUT);
  }

  static void set_parent_link(Leaf* n, usize i) {
    Leaf* c = as_internal(n)->edges[i];
    c->parent = as_internal(n);
    c->slot_in_parent = static_cast<u16>(i);
  }
  static void correct_links(Leaf* n, usize from, usize to) {
    for (usize i = from; i < to; ++i) set_parent_link(n, i);
  }

  // --- descending -----------------------------------------------------------

  static H first_leaf_edge(Leaf* n, usize height) {
    for (; height > 0; --height) n = child(n, 0);
    return H{n, 0, 0};
  }
  static H last_leaf_edge(Leaf* n, usize height) {
    for (; height > 0; --height) n = child(n, n->len);
    return H{n, 0, n->len};
  }

  // Scans each node from the left for the first key not below `q`.
  // Order::cmp(q, Order::view(key)) is negative, zero or positive.
  template <typename Order, typename Q>
  static SearchResult<K, V> search(Leaf* n, usize height, const Q& q) {
    for (;;) {
      usize len = n->len;
      usize i = 0;
      for (; i < len; ++i) {
        int c = Order::cmp(q, Order::view(*n->key(i)));
        if (c < 0) break;
        if (c == 0) return SearchResult<K, V>{H{n, height, i}, true};
      }
      if (height == 0) return SearchResult<K, V>{H{n, 0, i}, false};
      n = child(n, i);
      --height;
    }
  }

  // --- walking in order -----------------------------------------------------

  // The key right of a leaf edge, ascending as far as needed. The caller
  // knows there is one.
  static H next_kv(H e) {
    while (e.idx >= e.node->len) {
      Internal* p = e.node->parent;
      e.idx = e.node->slot_in_parent;
      e.node = &p->data;
      ++e.height;
    }
    return e;
  }
  // The key left of a leaf edge.
  static H prev_kv(H e) {
    while (e.idx == 0) {
      Internal* p = e.node->parent;
      e.idx = e.node->slot_in_parent;
      e.node = &p->data;
      ++e.height;
    }
    --e.idx;
    return e;
  }
  // The leaf edge right after a key.
  static H next_leaf_edge(H kv) {
    if (kv.height == 0) return H{kv.node, 0, kv.idx + 1};
    return first_leaf_edge(child(kv.node, kv.idx + 1), kv.height - 1);
  }
  // The leaf edge right before a key.
  static H prev_leaf_edge(H kv) {
    if (kv.height == 0) return H{kv.node, 0, kv.idx};
    return last_leaf_edge(child(kv.node, kv.idx), kv.height - 1);
  }

  // --- insertion ------------------------------------------------------------

  // Where a full node splits for an insertion at edge `i`: the index of the
  // key that moves up, whether the new pair goes right, and its index there.
  struct SplitPoint {
    usize middle;
    bool right;
    usize at;
  };
  static constexpr SplitPoint splitpoint(usize i) {
    if (i <= B - 2) return SplitPoint{B - 2, false, i};
    if (i == B - 1) return SplitPoint{B - 1, false, i};
    if (i == B) return SplitPoint{B - 1, true, 0};
    return SplitPoint{B, true, i - (B + 1)};
  }

  // Stores the pair at key index i of a node with room; returns the value.
  static V* insert_fit_leaf(Leaf* n, usize i, K&& k, V&& v) {
    usize len = n->len;
    if (i < len) {
      relocate_n(n->key(i + 1), n->key(i), len - i);
      relocate_n(n->val(i + 1), n->val(i), len - i);
    }
    new (n->key(i)) K(std::move(k));
    V* slot = new (n->val(i)) V(std::move(v));
    n->len = static_cast<u16>(len + 1);
    return slot;
  }
  // The same in an internal node, with the new edge right of the pair.
  static void insert_fit_internal(Leaf* n, usize i, K* k, V* v, Leaf* edge) {
    usize len = n->len;
    if (i < len) {
      relocate_n(n->key(i + 1), n->key(i), len - i);
      relocate_n(n->val(i + 1), n->val(i), len - i);
    }
    relocate_one(n->key(i), k);
    relocate_one(n->val(i), v);
    Internal* in = as_internal(n);
    for (usize j = len + 1; j > i + 1; --j) in->edges[j] = in->edges[j - 1];
    in->edges[i + 1] = edge;
    n->len = static_cast<u16>(len + 1);
    correct_links(n, i + 1, len + 2);
  }

  // Moves the keys after `middle` (and for an internal node the edges after
  // it) into `right`, and the middle pair into the given slots.
  static void split_into(Leaf* n, usize height, usize middle, Leaf* right, K* mk, V* mv) {
    usize len = n->len;
    usize new_len = len - middle - 1;
    relocate_one(mk, n->key(middle));
    relocate_one(mv, n->val(middle));
    relocate_n(right->key(0), n->key(middle + 1), new_len);
    relocate_n(right->val(0), n->val(middle + 1), new_len);
    n->len = static_cast<u16>(middle);
    right->len = static_cast<u16>(new_len);
    if (height > 0) {
      Internal* src = as_internal(n);
      Internal* dst = as_internal(right);
      for (usize j = 0; j <= new_len; ++j) dst->edges[j] = src->edges[middle + 1 + j];
      correct_links(right, 0, new_len + 1);
    }
  }

  struct InsertResult {
    V* value;
    bool new_root;  // the root split: the caller grows the tree
    Leaf* left;
    Leaf* right;
  };

  // Inserts at a leaf edge, splitting full nodes on the way up. When the
  // root splits, the promoted pair lands in mk/mv and left/right are the
  // two halves for the caller's new root.
  static InsertResult insert_recursing(H e, K&& k, V&& v, K* mk, V* mv) {
    Leaf* n = e.node;
    if (n->len < CAPACITY)
      return InsertResult{insert_fit_leaf(n, e.idx, std::move(k), std::move(v)), false, nullptr,
                          nullptr};
    SplitPoint sp = splitpoint(e.idx);
    Leaf* right = new_leaf();
    split_into(n, 0, sp.middle, right, mk, mv);
    V* value = insert_fit_leaf(sp.right ? right : n, sp.at, std::move(k), std::move(v));
    usize height = 0;
    for (;;) {
      Internal* p = n->parent;
      if (p == nullptr) return InsertResult{value, true, n, right};
      usize slot = n->slot_in_parent;
      Leaf* pn = &p->data;
      ++height;
      if (pn->len < CAPACITY) {
        insert_fit_internal(pn, slot, mk, mv, right);
        return InsertResult{value, false, nullptr, nullptr};
      }
      SplitPoint psp = splitpoint(slot);
      Leaf* pright = &new_internal()->data;
      // The pending pair waits in temporaries while the parent's own middle
      // pair takes its place in mk/mv.
      Slots<K, 1> tk;
      Slots<V, 1> tv;
      relocate_one(tk.ptr(), mk);
      relocate_one(tv.ptr(), mv);
      split_into(pn, height, psp.middle, pright, mk, mv);
      insert_fit_internal(psp.right ? pright : pn, psp.at, tk.ptr(), tv.ptr(), right);
      n = pn;
      right = pright;
    }
  }

  // --- removal --------------------------------------------------------------

  // Parent pn (at height ph) with the separator at kv index pi between
  // children pi and pi + 1: the right child is merged into the left one and
  // freed. Returns the merged node.
  static Leaf* do_merge(Leaf* pn, usize ph, usize pi) {
    Internal* p = as_internal(pn);
    Leaf* left = p->edges[pi];
    Leaf* right = p->edges[pi + 1];
    usize old_parent_len = pn->len;
    usize old_left_len = left->len;
    usize right_len = right->len;
    usize new_left_len = old_left_len + 1 + right_len;
    check(new_left_len <= CAPACITY, NodeCheck::MergeCapacity);
    left->len = static_cast<u16>(new_left_len);

    relocate_one(left->key(old_left_len), pn->key(pi));
    relocate_n(pn->key(pi), pn->key(pi + 1), old_parent_len - pi - 1);
    move_to(left->key(old_left_len + 1), new_left_len - (old_left_len + 1), right->key(0),
            right_len);
    relocate_one(left->val(old_left_len), pn->val(pi));
    relocate_n(pn->val(pi), pn->val(pi + 1), old_parent_len - pi - 1);
    move_to(left->val(old_left_len + 1), new_left_len - (old_left_len + 1), right->val(0),
            right_len);

    for (usize j = pi + 1; j < old_parent_len; ++j) p->edges[j] = p->edges[j + 1];
    correct_links(pn, pi + 1, old_parent_len);
    pn->len = static_cast<u16>(old_parent_len - 1);

    if (ph > 1) {
      Internal* l = as_internal(left);
      Internal* r = as_internal(right);
      check(right_len + 1 == new_left_len + 1 - (old_left_len + 1), NodeCheck::MoveLength);
      for (usize j = 0; j <= right_len; ++j) l->edges[old_left_len + 1 + j] = r->edges[j];
      correct_links(left, old_left_len + 1, new_left_len + 1);
    }
    free_node(right, ph - 1);
    return left;
  }

  template <typename T>
  static void move_to(T* dst, usize dst_len, T* src, usize src_len) {
    check(src_len == dst_len, NodeCheck::MoveLength);
    relocate_n(dst, src, src_len);
  }

  // Moves `count` pairs from the left child (pi) through the separator into
  // the right child (pi + 1).
  static void bulk_steal_left(Leaf* pn, usize ph, usize pi, usize count) {
    Internal* p = as_internal(pn);
    Leaf* left = p->edges[pi];
    Leaf* right = p->edges[pi + 1];
    usize old_left_len = left->len;
    usize old_right_len = right->len;
    check(old_right_len + count <= CAPACITY, NodeCheck::StealLeftRoom);
    check(old_left_len >= count, NodeCheck::StealLeftCount);
    usize new_left_len = old_left_len - count;
    usize new_right_len = old_right_len + count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);

    relocate_n(right->key(count), right->key(0), old_right_len);
    relocate_n(right->val(count), right->val(0), old_right_len);
    move_to(right->key(0), count - 1, left->key(new_left_len + 1),
            old_left_len - (new_left_len + 1));
    move_to(right->val(0), count - 1, left->val(new_left_len + 1),
            old_left_len - (new_left_len + 1));
    relocate_one(right->key(count - 1), pn->key(pi));
    relocate_one(pn->key(pi), left->key(new_left_len));
    relocate_one(right->val(count - 1), pn->val(pi));
    relocate_one(pn->val(pi), left->val(new_left_len));

    if (ph > 1) {
      Internal* l = as_internal(left);
      Internal* r = as_internal(right);
      for (usize j = old_right_len + 1; j > 0; --j) r->edges[j - 1 + count] = r->edges[j - 1];
      for (usize j = 0; j < count; ++j) r->edges[j] = l->edges[new_left_len + 1 + j];
      correct_links(right, 0, new_right_len + 1);
    }
  }

  // The mirror image: `count` pairs from the right child into the left one.
  static void bulk_steal_right(Leaf* pn, usize ph, usize pi, usize count) {
    Internal* p = as_internal(pn);
    Leaf* left = p->edges[pi];
    Leaf* right = p->edges[pi + 1];
    usize old_left_len = left->len;
    usize old_right_len = right->len;
    check(old_left_len + count <= CAPACITY, NodeCheck::StealRightRoom);
    check(old_right_len >= count, NodeCheck::StealRightCount);
    usize new_left_len = old_left_len + count;
    usize new_right_len = old_right_len - count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);

    relocate_one(left->key(old_left_len), pn->key(pi));
    relocate_one(pn->key(pi), right->key(count - 1));
    relocate_one(left->val(old_left_len), pn->val(pi));
    relocate_one(pn->val(pi), right->val(count - 1));
    move_to(left->key(old_left_len + 1), new_left_len - (old_left_len + 1), right->key(0),
            count - 1);
    move_to(left->val(old_left_len + 1), new_left_len - (old_left_len + 1), right->val(0),
            count - 1);
    relocate_n(right->key(0), right->key(count), new_right_len);
    relocate_n(right->val(0), right->val(count), new_right_len);

    if (ph > 1) {
      Internal* l = as_internal(left);
      Internal* r = as_internal(right);
      for (usize j = 0; j < count; ++j) l->edges[old_left_len + 1 + j] = r->edges[j];
      for (usize j = 0; j <= new_right_len; ++j) r->edges[j] = r->edges[j + count];
      correct_links(left, old_left_len + 1, new_left_len + 1);
      correct_links(right, 0, new_right_len + 1);
    }
  }

  // Merges the node at edge `tracked` of one of the two children into the
  // other, and says where that edge ended up.
  static H merge_tracking_child_edge(Leaf* pn, usize ph, usize pi, bool track_right,
                                     usize tracked) {
    Internal* p = as_internal(pn);
    usize old_left_len = p->edges[pi]->len;
    usize right_len = p->edges[pi + 1]->len;
    check(tracked <= (track_right ? right_len : old_left_len), NodeCheck::MergeTrackedEdge);
    Leaf* merged = do_merge(pn, ph, pi);
    return H{merged, ph - 1, track_right ? old_left_len + 1 + tracked : tracked};
  }

  enum class Fix : u8 { Done, Emptied };

  // Restores the minimum occupancy of `n` (height h) and of every ancestor a
  // merge shrinks. Emptied: the root is an internal node without keys.
  static Fix fix_node_and_ancestors(Leaf* n, usize h) {
    for (;;) {
      usize len = n->len;
      if (len >= MIN_KEYS) return Fix::Done;
      Internal* p = n->parent;
      if (p == nullptr) return len > 0 ? Fix::Done : Fix::Emptied;
      Leaf* pn = &p->data;
      usize slot = n->slot_in_parent;
      if (pn->len == 0) check(false, NodeCheck::EmptyInternalNode);
      usize pi = slot > 0 ? slot - 1 : 0;
      Leaf* left = p->edges[pi];
      Leaf* right = p->edges[pi + 1];
      if (usize{left->len} + 1 + right->len <= CAPACITY) {
        do_merge(pn, h + 1, pi);
        n = pn;
        ++h;
        continue;
      }
      if (slot > 0)
        bulk_steal_left(pn, h + 1, pi, MIN_KEYS - len);
      else
        bulk_steal_right(pn, h + 1, pi, MIN_KEYS - len);
      return Fix::Done;
    }
  }

  struct Removed {
    H pos;         // the leaf edge where the removed pair was, after rebalancing
    bool emptied;  // the caller must replace an emptied internal root
  };

  // Removes key idx of a leaf into the slots given, then rebalances.
  static Removed remove_leaf_kv(H kv, K* ok, V* ov) {
    Leaf* n = kv.node;
    usize idx = kv.idx;
    usize len = n->len;
    relocate_one(ok, n->key(idx));
    relocate_one(ov, n->val(idx));
    relocate_n(n->key(idx), n->key(idx + 1), len - idx - 1);
    relocate_n(n->val(idx), n->val(idx + 1), len - idx - 1);
    n->len = static_cast<u16>(len - 1);
    H pos{n, 0, idx};
    if (len - 1 >= MIN_KEYS) return Removed{pos, false};
    Internal* p = n->parent;
    if (p == nullptr) return Removed{pos, false};
    Leaf* pn = &p->data;
    if (pn->len == 0) check(false, NodeCheck::EmptyInternalNode);
    usize slot = n->slot_in_parent;
    if (slot > 0) {
      usize pi = slot - 1;
      if (usize{p->edges[pi]->len} + 1 + n->len <= CAPACITY)
        pos = merge_tracking_child_edge(pn, 1, pi, true, idx);
      else {
        bulk_steal_left(pn, 1, pi, 1);
        pos = H{n, 0, idx + 1};
      }
    } else {
      if (usize{n->len} + 1 + p->edges[1]->len <= CAPACITY)
        pos = merge_tracking_child_edge(pn, 1, 0, false, idx);
      else {
        bulk_steal_right(pn, 1, 0, 1);
        pos = H{n, 0, idx};
      }
    }
    Internal* q = pos.node->parent;
    bool emptied = q != nullptr && fix_node_and_ancestors(&q->data, 1) == Fix::Emptied;
    return Removed{pos, emptied};
  }

  // Removes any key: a key of an internal node is replaced by its
  // predecessor, which leaves its leaf instead.
  static bool remove_kv(H kv, K* ok, V* ov) {
    if (kv.height == 0) return remove_leaf_kv(kv, ok, ov).emptied;
    H leaf_edge = last_leaf_edge(child(kv.node, kv.idx), kv.height - 1);
    H pred{leaf_edge.node, 0, leaf_edge.idx - 1};
    Slots<K, 1> pk;
    Slots<V, 1> pv;
    Removed r = remove_leaf_kv(pred, pk.ptr(), pv.ptr());
    // Rebalancing may have moved the internal pair; it is the next one
    // after the hole.
    H at = next_kv(r.pos);
    relocate_one(ok, at.node->key(at.idx));
    relocate_one(ov, at.node->val(at.idx));
    relocate_one(at.node->key(at.idx), pk.ptr());
    relocate_one(at.node->val(at.idx), pv.ptr());
    return r.emptied;
  }
};

}  // namespace orva::collections::btree::node
