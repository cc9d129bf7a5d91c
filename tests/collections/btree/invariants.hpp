// The node invariants of the ordered map, checked by the map's tests and its
// fuzz target after every step.
#pragma once

#include <string>

#include <orva/collections/btree/map.hpp>

namespace btree_test {

using orva::usize;
namespace node = orva::collections::btree::node;

// Walks the whole tree: occupancy bounds, parent links and slots, strict key
// order across nodes and separators, every leaf at depth `height`, and the
// entry count. Returns the first violation found, or "".
template <typename K, typename V>
struct Checker {
  using Leaf = node::LeafNode<K, V>;
  using Order = orva::collections::KeyOrder<K>;
  std::string error;
  const K* prev = nullptr;
  usize count = 0;

  void fail(const std::string& s) {
    if (error.empty()) error = s;
  }
  void walk(Leaf* n, usize h, usize depth, bool is_root) {
    if (n->len > node::CAPACITY) fail("node above capacity");
    if (!is_root && n->len < node::MIN_KEYS) fail("non-root node below minimum");
    if (is_root && n->len == 0) fail("empty root");
    auto* in = reinterpret_cast<node::InternalNode<K, V>*>(n);
    for (usize i = 0; i <= n->len; ++i) {
      if (h > 0) {
        Leaf* c = in->edges[i];
        if (c->parent != in) fail("child's parent link wrong");
        if (c->slot_in_parent != i) fail("child's slot wrong");
        walk(c, h - 1, depth + 1, false);
      }
      if (i < n->len) {
        const K* k = n->key(i);
        if (prev != nullptr && Order::cmp(Order::view(*prev), Order::view(*k)) >= 0)
          fail("keys out of order");
        prev = k;
        ++count;
      }
    }
  }
  static std::string check(const orva::collections::BTreeMap<K, V>& m) {
    Checker c;
    Leaf* root = m.root_node();
    if (root == nullptr) return m.len() == 0 && m.height() == 0 ? "" : "no root but entries";
    if (root->parent != nullptr) c.fail("root has a parent");
    c.walk(root, m.height(), 0, true);
    if (c.count != m.len()) c.fail("entry count differs from length");
    return c.error;
  }
};

template <typename K, typename V>
std::string invariants(const orva::collections::BTreeMap<K, V>& m) {
  return Checker<K, V>::check(m);
}

}  // namespace btree_test
