// The ordered map: a B-tree of individually allocated fixed-capacity nodes
// (see node.hpp). An empty map allocates nothing.
//
//   orva::collections::BTreeMap<orva::u64, Widget> m;
//   m.insert(7, Widget{...});             // Option<Widget>: the value replaced
//   if (Widget* w = m.get(7)) ...;
//   m.entry(9).or_insert_with([] { return Widget{...}; });
//   for (auto [k, v] : m) ...;            // ascending key order
//   for (auto [k, v] : m.range(Bound<u64>::included(3), Bound<u64>::excluded(9))) ...;
//   Option<Widget> gone = m.remove(7);
//
// Keys are ordered by KeyOrder<K>: byte strings (anything whose as_slice()
// has as_encoded_bytes(), such as OS strings) by unsigned bytes with the
// shorter first on a common prefix, everything else by <=> or <. Lookups of
// byte-string keys take the borrowed form (an OsStr for OsString keys).
//
// Lookups read the tree only: they never allocate and never write, so a
// signal handler may search a map that other code changes only under a lock
// the handler also takes.
// Layer: allocation
#pragma once

#include <compare>
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include <orva/collections/btree/node.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::collections::btree::map {

namespace detail {
template <typename K>
concept ByteStringKey = requires(const K& k) {
  { k.as_slice().as_encoded_bytes() } -> std::same_as<Bytes>;
};

ORVA_INLINE int compare_bytes(Bytes a, Bytes b) {
  usize n = a.len < b.len ? a.len : b.len;
  int c = n == 0 ? 0 : __builtin_memcmp(a.ptr, b.ptr, n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}
}  // namespace detail

template <typename K, typename = void>
struct KeyOrder {
  using View = const K&;
  static View view(const K& k) { return k; }
  static int cmp(View a, View b) {
    if constexpr (std::three_way_comparable<K>) {
      auto c = a <=> b;
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
      return a < b ? -1 : (b < a ? 1 : 0);
    }
  }
};

template <typename K>
struct KeyOrder<K, std::enable_if_t<detail::ByteStringKey<K>>> {
  using View = decltype(std::declval<const K&>().as_slice());
  static View view(const K& k) { return k.as_slice(); }
  static int cmp(View a, View b) {
    return detail::compare_bytes(a.as_encoded_bytes(), b.as_encoded_bytes());
  }
};

// One end of a key range.
template <typename Q>
struct Bound {
  enum class Kind : u8 { Included, Excluded, Unbounded };
  Kind kind;
  const Q* key;

  static Bound included(const Q& q) { return Bound{Kind::Included, &q}; }
  static Bound excluded(const Q& q) { return Bound{Kind::Excluded, &q}; }
  static Bound unbounded() { return Bound{Kind::Unbounded, nullptr}; }
};

// Given by ordered insertion when the key does not sort after the last one.
struct UnorderedKeyError {};

// "range start is greater than range end" and "range start and end are equal
// and excluded", each naming the map.
ORVA_NORETURN ORVA_EXPORT ORVA_COLD void range_start_after_end();
ORVA_NORETURN ORVA_EXPORT ORVA_COLD void range_start_equals_excluded_end();

template <typename K, typename V>
class BTreeMap;

// A borrowed entry, as iteration yields it.
template <typename K, typename V>
struct Ref {
  const K& key;
  V& value;
};

// Borrowed entries between two leaf edges, from both ends. An unresolved
// end is the root, resolved to the outermost leaf edge on first use.
template <typename K, typename V, bool CONST>
class RangeIter {
  using Ops = node::Ops<K, V>;
  using H = node::Handle<K, V>;
  using Leaf = node::LeafNode<K, V>;

 public:
  using MV = std::conditional_t<CONST, const V, V>;
  using Item = Ref<K, MV>;

  RangeIter() : root_(nullptr), height_(0), front_{}, back_{}, lazy_(false), remaining_(0) {}

  // Whole tree: `len` entries, ends resolved lazily.
  static RangeIter all(Leaf* root, usize height, usize len) {
    RangeIter it;
    it.root_ = root;
    it.height_ = height;
    it.lazy_ = true;
    it.remaining_ = root == nullptr ? 0 : len;
    it.front_ = H{nullptr, 0, 0};
    it.back_ = H{nullptr, 0, 0};
    return it;
  }
  // Between two resolved leaf edges; stops when they meet.
  static RangeIter between(H front, H back) {
    RangeIter it;
    it.front_ = front;
    it.back_ = back;
    it.lazy_ = false;
    it.remaining_ = front == back ? 0 : ~usize{0};
    return it;
  }

  Option<Item> next() {
    if (remaining_ == 0) return None;
    resolve_front();
    H kv = Ops::next_kv(front_);
    front_ = Ops::next_leaf_edge(kv);
    step();
    return item(kv);
  }
  Option<Item> next_back() {
    if (remaining_ == 0) return None;
    resolve_back();
    H kv = Ops::prev_kv(back_);
    back_ = Ops::prev_leaf_edge(kv);
    step();
    return item(kv);
  }
  // Exact for whole-map iteration; a range does not know its count.
  Option<usize> len() const {
    if (!lazy_ && remaining_ != 0) return None;
    return remaining_;
  }

  // C++ iteration over what remains, front to back (the iterator works on
  // its own copy).
  struct sentinel {};
  class iterator {
   public:
    explicit iterator(const RangeIter& r) : r_(r), cur_(r_.next()) {}
    Item operator*() const { return *cur_; }
    iterator& operator++() {
      cur_ = r_.next();
      return *this;
    }
    friend bool operator==(const iterator& a, sentinel) { return !a.cur_; }

   private:
    RangeIter r_;
    Option<Item> cur_;
  };
  iterator begin() const { return iterator(*this); }
  sentinel end() const { return {}; }

 private:
  template <typename, typename>
  friend struct fmt::Debug;

  static Item item(H kv) { return Item{*kv.node->key(kv.idx), *kv.node->val(kv.idx)}; }
  void step() {
    if (lazy_) {
      --remaining_;
    } else if (front_ == back_) {
      remaining_ = 0;
    }
  }
  void resolve_front() {
    if (lazy_ && front_.node == nullptr) front_ = Ops::first_leaf_edge(root_, height_);
  }
  void resolve_back() {
    if (lazy_ && back_.node == nullptr) back_ = Ops::last_leaf_edge(root_, height_);
  }

  Leaf* root_;
  usize height_;
  H front_;
  H back_;
  bool lazy_;
  usize remaining_;
};

template <typename K, typename V>
using Iter = RangeIter<K, V, true>;
template <typename K, typename V>
using IterMut = RangeIter<K, V, false>;

// Owned entries in ascending order; each node is freed once the walk has
// left it for good.
template <typename K, typename V>
class IntoIter {
  using Ops = node::Ops<K, V>;
  using H = node::Handle<K, V>;
  using Leaf = node::LeafNode<K, V>;

 public:
  IntoIter(Leaf* root, usize height, usize len)
      : root_(root), height_(height), front_{nullptr, 0, 0}, remaining_(len) {}
  IntoIter(IntoIter&& o) noexcept
      : root_(std::exchange(o.root_, nullptr)),
        height_(o.height_),
        front_(std::exchange(o.front_, H{nullptr, 0, 0})),
        remaining_(std::exchange(o.remaining_, 0)) {}
  IntoIter(const IntoIter&) = delete;
  IntoIter& operator=(const IntoIter&) = delete;
  IntoIter& operator=(IntoIter&&) = delete;

  // Destroys what is left. If a key or value destructor panics, the rest is
  // still destroyed and every node freed while the panic unwinds.
  ~IntoIter() noexcept(std::is_nothrow_destructible_v<K>&& std::is_nothrow_destructible_v<V>) {
    struct Guard {
      IntoIter* it;
      bool armed;
      ~Guard() {
        if (!armed) return;
        while (Option<H> kv = it->dying_next()) drop_key_val(*kv);
      }
    };
    while (Option<H> kv = dying_next()) {
      Guard g{this, true};
      drop_key_val(*kv);
      g.armed = false;
    }
  }

  struct Entry {
    K key;
    V value;
  };
  Option<Entry> next() {
    Option<H> kv = dying_next();
    if (!kv) return None;
    Entry e{std::move(*kv->node->key(kv->idx)), std::move(*kv->node->val(kv->idx))};
    kv->node->key(kv->idx)->~K();
    kv->node->val(kv->idx)->~V();
    return e;
  }
  usize len() const { return remaining_; }

  // The next entry, still in its node (valid until the following call);
  // the nodes passed so far are freed. After the last entry the remaining
  // ancestors are freed too.
  Option<H> dying_next() {
    if (remaining_ == 0) {
      deallocating_end();
      return None;
    }
    --remaining_;
    if (front_.node == nullptr) front_ = Ops::first_leaf_edge(root_, height_);
    H e = front_;
    for (;;) {
      if (e.idx < e.node->len) {
        front_ = Ops::next_leaf_edge(e);
        return e;
      }
      node::InternalNode<K, V>* p = e.node->parent;
      usize slot = e.node->slot_in_parent;
      Ops::free_node(e.node, e.height);
      e = H{&p->data, e.height + 1, slot};
    }
  }

 private:
  static void drop_key_val(H kv) {
    struct ValueGuard {
      V* v;
      ~ValueGuard() noexcept(std::is_nothrow_destructible_v<V>) { v->~V(); }
    } g{kv.node->val(kv.idx)};
    kv.node->key(kv.idx)->~K();
  }
  void deallocating_end() {
    if (root_ == nullptr) return;
    H e = front_.node == nullptr ? Ops::first_leaf_edge(root_, height_) : front_;
    Leaf* n = e.node;
    usize h = e.height;
    while (n != nullptr) {
      Leaf* p = n->parent == nullptr ? nullptr : &n->parent->data;
      Ops::free_node(n, h);
      n = p;
      ++h;
    }
    root_ = nullptr;
    front_ = H{nullptr, 0, 0};
  }

  Leaf* root_;
  usize height_;
  H front_;
  usize remaining_;
};

template <typename K, typename V>
class BTreeMap {
  using Ops = node::Ops<K, V>;
  using H = node::Handle<K, V>;
  using Leaf = node::LeafNode<K, V>;
  using Order = KeyOrder<K>;

  // (A placement move, so that a destructor that may panic does not count.)
  static_assert(noexcept(::new (static_cast<void*>(nullptr))
                             K(std::declval<K&&>())) && noexcept(::new (static_cast<void*>(nullptr))
                                                                     V(std::declval<V&&>())),
                "keys and values move between nodes while the tree is rebalanced");

 public:
  using View = typename Order::View;
  using Query = std::remove_cvref_t<View>;

  constexpr BTreeMap() : root_(nullptr), height_(0), length_(0) {}
  BTreeMap(BTreeMap&& o) noexcept
      : root_(std::exchange(o.root_, nullptr)),
        height_(std::exchange(o.height_, 0)),
        length_(std::exchange(o.length_, 0)) {}
  BTreeMap& operator=(BTreeMap&& o) noexcept(
      std::is_nothrow_destructible_v<K>&& std::is_nothrow_destructible_v<V>) {
    if (this != &o) {
      BTreeMap old(std::move(*this));
      root_ = std::exchange(o.root_, nullptr);
      height_ = std::exchange(o.height_, 0);
      length_ = std::exchange(o.length_, 0);
    }
    return *this;
  }
  BTreeMap(const BTreeMap&) = delete;
  BTreeMap& operator=(const BTreeMap&) = delete;
  ~BTreeMap() noexcept(std::is_nothrow_destructible_v<K>&& std::is_nothrow_destructible_v<V>) {
    if (root_ != nullptr) IntoIter<K, V> drop(std::move(*this).into_iter());
  }

  usize len() const { return length_; }
  usize size() const { return length_; }
  bool is_empty() const { return length_ == 0; }
  usize height() const { return height_; }
  Leaf* root_node() const { return root_; }

  // The value for `k`, or null.
  V* get(View k) {
    if (root_ == nullptr) return nullptr;
    auto s = Ops::template search<Order>(root_, height_, k);
    return s.found ? s.handle.node->val(s.handle.idx) : nullptr;
  }
  const V* get(View k) const { return const_cast<BTreeMap*>(this)->get(k); }
  bool contains_key(View k) const { return get(k) != nullptr; }
  // The stored key and its value.
  Option<Ref<K, const V>> get_key_value(View k) const {
    if (root_ == nullptr) return None;
    auto s = Ops::template search<Order>(root_, height_, k);
    if (!s.found) return None;
    return Ref<K, const V>{*s.handle.node->key(s.handle.idx), *s.handle.node->val(s.handle.idx)};
  }

  Option<Ref<K, const V>> first_key_value() const {
    if (root_ == nullptr) return None;
    H kv = Ops::next_kv(Ops::first_leaf_edge(root_, height_));
    return Ref<K, const V>{*kv.node->key(kv.idx), *kv.node->val(kv.idx)};
  }
  Option<Ref<K, const V>> last_key_value() const {
    if (root_ == nullptr) return None;
    H kv = Ops::prev_kv(Ops::last_leaf_edge(root_, height_));
    return Ref<K, const V>{*kv.node->key(kv.idx), *kv.node->val(kv.idx)};
  }

  // Stores the pair; with an equal key already present, its value is
  // replaced and returned and the new key is dropped (the stored one stays).
  Option<V> insert(K key, V value) {
    if (root_ != nullptr) {
      auto s = Ops::template search<Order>(root_, height_, Order::view(key));
      if (s.found) {
        V* slot = s.handle.node->val(s.handle.idx);
        Option<V> old(std::move(*slot));
        slot->~V();
        new (slot) V(std::move(value));
        return old;
      }
      insert_at(s.handle, std::move(key), std::move(value));
      return None;
    }
    insert_at(H{nullptr, 0, 0}, std::move(key), std::move(value));
    return None;
  }

  // Inserts a value built from args unless the key is present: the value
  // and whether it was inserted.
  template <typename... Args>
  std::pair<V*, bool> try_emplace(K key, Args&&... args) {
    H at{nullptr, 0, 0};
    if (root_ != nullptr) {
      auto s = Ops::template search<Order>(root_, height_, Order::view(key));
      if (s.found) return {s.handle.node->val(s.handle.idx), false};
      at = s.handle;
    }
    return {insert_at(at, std::move(key), V(std::forward<Args>(args)...)), true};
  }

  // Appends a pair whose key sorts after every key present, without a
  // search; a key that does not gives UnorderedKeyError and nothing changes.
  Result<V*, UnorderedKeyError> try_push_back(K key, V value) {
    H at{nullptr, 0, 0};
    if (root_ != nullptr) {
      at = Ops::last_leaf_edge(root_, height_);
      H last = Ops::prev_kv(at);
      if (Order::cmp(Order::view(key), Order::view(*last.node->key(last.idx))) <= 0)
        return Err{UnorderedKeyError{}};
    }
    return insert_at(at, std::move(key), std::move(value));
  }

  Option<V> remove(View k) {
    Option<std::pair<K, V>> e = remove_entry(k);
    if (!e) return None;
    return std::move(e->second);
  }
  Option<std::pair<K, V>> remove_entry(View k) {
    if (root_ == nullptr) return None;
    auto s = Ops::template search<Order>(root_, height_, k);
    if (!s.found) return None;
    return remove_at(s.handle);
  }
  Option<std::pair<K, V>> pop_first() {
    if (root_ == nullptr) return None;
    return remove_at(Ops::next_kv(Ops::first_leaf_edge(root_, height_)));
  }
  Option<std::pair<K, V>> pop_last() {
    if (root_ == nullptr) return None;
    return remove_at(Ops::prev_kv(Ops::last_leaf_edge(root_, height_)));
  }

  // Removes everything, freeing every node.
  void clear() { BTreeMap old(std::move(*this)); }

  // Keeps the entries for which keep(key, value) is true.
  template <typename F>
  void retain(F&& keep) {
    BTreeMap kept;
    IntoIter<K, V> it = std::move(*this).into_iter();
    while (auto e = it.next()) {
      if (keep(static_cast<const K&>(e->key), e->value))
        kept.try_push_back(std::move(e->key), std::move(e->value));
    }
    *this = std::move(kept);
  }

  // A copy of every entry (keys and values copied).
  BTreeMap clone() const requires std::copy_constructible<K> && std::copy_constructible<V> {
    BTreeMap out;
    Iter<K, V> it = iter();
    while (auto e = it.next()) out.try_push_back(K(e->key), V(e->value));
    return out;
  }

  // --- entries ---------------------------------------------------------------

  class Entry {
   public:
    bool is_occupied() const { return occupied_; }
    const K& key() const { return occupied_ ? *h_.node->key(h_.idx) : *key_; }
    // The value, inserted with `v` if the key was vacant.
    V& or_insert(V v) {
      return occupied_ ? *val() : *map_->insert_at(h_, take_key(), std::move(v));
    }
    template <typename F>
    V& or_insert_with(F&& f) {
      return occupied_ ? *val() : *map_->insert_at(h_, take_key(), f());
    }
    V& or_default() requires std::default_initializable<V> {
      return occupied_ ? *val() : *map_->insert_at(h_, take_key(), V());
    }
    template <typename F>
    Entry& and_modify(F&& f) {
      if (occupied_) f(*val());
      return *this;
    }
    // Occupied entries only.
    V& get() { return *val(); }
    std::pair<K, V> remove_entry() {
      occupied_ = false;
      return map_->remove_at(h_).take();
    }

    Entry(Entry&& o) noexcept
        : map_(o.map_),
          h_(o.h_),
          occupied_(o.occupied_),
          has_key_(std::exchange(o.has_key_, false)) {
      if (has_key_) new (key_.ptr()) K(std::move(*o.key_.ptr()));
    }
    ~Entry() {
      if (has_key_) key_.ptr()->~K();
    }

   private:
    friend class BTreeMap;
    Entry(BTreeMap* m, H h, bool occupied, K&& k)
        : map_(m), h_(h), occupied_(occupied), has_key_(true) {
      new (key_.ptr()) K(std::move(k));
    }
    V* val() { return h_.node->val(h_.idx); }
    K take_key() {
      has_key_ = false;
      K k(std::move(*key_.ptr()));
      key_.ptr()->~K();
      return k;
    }

    BTreeMap* map_;
    H h_;
    bool occupied_;
    bool has_key_;
    node::Slots<K, 1> key_;
  };

  // The slot for `key`. A vacant entry keeps the key until a value arrives;
  // an occupied one drops it when the entry goes away.
  Entry entry(K key) {
    if (root_ != nullptr) {
      auto s = Ops::template search<Order>(root_, height_, Order::view(key));
      return Entry(this, s.handle, s.found, std::move(key));
    }
    return Entry(this, H{nullptr, 0, 0}, false, std::move(key));
  }

  // --- iteration ---------------------------------------------------------------

  Iter<K, V> iter() const { return Iter<K, V>::all(root_, height_, length_); }
  IterMut<K, V> iter_mut() { return IterMut<K, V>::all(root_, height_, length_); }
  typename Iter<K, V>::iterator begin() const { return iter().begin(); }
  typename Iter<K, V>::sentinel end() const { return {}; }
  typename IterMut<K, V>::iterator begin() { return iter_mut().begin(); }
  typename IterMut<K, V>::sentinel end() { return {}; }

  // Owned entries; the map is left empty.
  IntoIter<K, V> into_iter() && {
    IntoIter<K, V> it(root_, height_, length_);
    root_ = nullptr;
    height_ = 0;
    length_ = 0;
    return it;
  }

  // The entries with keys within the bounds, from both ends. Panics if the
  // start sorts after the end, or if both are the same excluded key.
  Iter<K, V> range(Bound<Query> lo, Bound<Query> hi) const {
    if (lo.kind != Bound<Query>::Kind::Unbounded && hi.kind != Bound<Query>::Kind::Unbounded) {
      int c = Order::cmp(View(*lo.key), View(*hi.key));
      if (c > 0) range_start_after_end();
      if (c == 0 && lo.kind == Bound<Query>::Kind::Excluded &&
          hi.kind == Bound<Query>::Kind::Excluded)
        range_start_equals_excluded_end();
    }
    if (root_ == nullptr) return Iter<K, V>();
    return Iter<K, V>::between(lower_edge(lo), upper_edge(hi));
  }

 private:
  template <typename, typename>
  friend struct fmt::Debug;

  // The leaf edge before the first key inside a lower bound.
  H lower_edge(Bound<Query> b) const {
    using Kind = typename Bound<Query>::Kind;
    if (b.kind == Kind::Unbounded) return Ops::first_leaf_edge(root_, height_);
    auto s = Ops::template search<Order>(root_, height_, View(*b.key));
    if (!s.found) return s.handle;
    return b.kind == Kind::Included ? Ops::prev_leaf_edge(s.handle) : Ops::next_leaf_edge(s.handle);
  }
  // The leaf edge after the last key inside an upper bound.
  H upper_edge(Bound<Query> b) const {
    using Kind = typename Bound<Query>::Kind;
    if (b.kind == Kind::Unbounded) return Ops::last_leaf_edge(root_, height_);
    auto s = Ops::template search<Order>(root_, height_, View(*b.key));
    if (!s.found) return s.handle;
    return b.kind == Kind::Included ? Ops::next_leaf_edge(s.handle) : Ops::prev_leaf_edge(s.handle);
  }

  V* insert_at(H at, K&& key, V&& value) {
    if (root_ == nullptr) {
      root_ = Ops::new_leaf();
      height_ = 0;
      at = H{root_, 0, 0};
    }
    node::Slots<K, 1> mk;
    node::Slots<V, 1> mv;
    auto r = Ops::insert_recursing(at, std::move(key), std::move(value), mk.ptr(), mv.ptr());
    if (r.new_root) {
      node::InternalNode<K, V>* nr = Ops::new_internal();
      nr->edges[0] = r.left;
      nr->edges[1] = r.right;
      node::relocate_one(nr->data.key(0), mk.ptr());
      node::relocate_one(nr->data.val(0), mv.ptr());
      nr->data.len = 1;
      Ops::correct_links(&nr->data, 0, 2);
      root_ = &nr->data;
      ++height_;
    }
    ++length_;
    return r.value;
  }

  Option<std::pair<K, V>> remove_at(H kv) {
    node::Slots<K, 1> k;
    node::Slots<V, 1> v;
    bool emptied = Ops::remove_kv(kv, k.ptr(), v.ptr());
    if (emptied) {
      Leaf* old = root_;
      root_ = Ops::child(old, 0);
      root_->parent = nullptr;
      Ops::free_node(old, height_);
      --height_;
    }
    if (--length_ == 0) {
      Ops::free_node(root_, height_);
      root_ = nullptr;
      height_ = 0;
    }
    Option<std::pair<K, V>> out(std::pair<K, V>(std::move(*k.ptr()), std::move(*v.ptr())));
    k.ptr()->~K();
    v.ptr()->~V();
    return out;
  }

  Leaf* root_;
  usize height_;
  usize length_;
};

}  // namespace orva::collections::btree::map

namespace orva::collections {
using btree::map::Bound;
using btree::map::BTreeMap;
using btree::map::KeyOrder;
using btree::map::UnorderedKeyError;
}  // namespace orva::collections

namespace orva::fmt {
// {k: v, ...} in ascending key order.
template <typename K, typename V>
struct Debug<collections::btree::map::BTreeMap<K, V>> {
  static Result fmt(const collections::btree::map::BTreeMap<K, V>& m, Formatter& f) {
    builders::DebugMap d = f.debug_map();
    auto it = m.iter();
    while (auto e = it.next()) d.entry(e->key, e->value);
    return d.finish();
  }
};
// The entries still ahead of the iterator, in the map form.
template <typename K, typename V, bool C>
struct Debug<collections::btree::map::RangeIter<K, V, C>> {
  static Result fmt(const collections::btree::map::RangeIter<K, V, C>& it, Formatter& f) {
    builders::DebugMap d = f.debug_map();
    auto copy = it;
    while (auto e = copy.next()) d.entry(e->key, e->value);
    return d.finish();
  }
};
template <>
struct Display<collections::btree::map::UnorderedKeyError> {
  ORVA_EXPORT static Result fmt(const collections::btree::map::UnorderedKeyError& e, Formatter& f);
};
template <>
struct Debug<collections::btree::map::UnorderedKeyError> {
  ORVA_EXPORT static Result fmt(const collections::btree::map::UnorderedKeyError& e, Formatter& f);
};
}  // namespace orva::fmt
