// A growable array of trivially copyable elements over RawVecInner: capacity,
// pointer, length, in that order (the layout compiled code expects).
// Layer: allocation
#pragma once

#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/raw_vec.hpp>
#include <orva/support/slice.hpp>

// The index checks of vector operations, each given (index, length).
namespace orva::vec {
// These four are declared to never return, so a caller needs no code after the call.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void insert_assert_failed(usize index, usize len,
                                                              const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void swap_remove_assert_failed(usize index, usize len,
                                                                   const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void remove_assert_failed(usize index, usize len,
                                                              const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void split_off_assert_failed(usize at, usize len,
                                                                 const panic::Location& loc);
}  // namespace orva::vec

namespace orva::vec {

// Elements 0 to len_ - 1 hold values, the rest of the block up to buf.cap is raw room, and len_
// must not exceed the capacity.
template <typename T>
class Vec {
  // Growth may move the block bytewise and no element destructor is ever run, which only trivially
  // copyable types allow.
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

 public:
  // The buffer is untyped, so size and alignment go along with its calls. Releasing a block needs
  // the same values that obtained it.
  static constexpr raw_vec::ElemLayout ELEM{sizeof(T), alignof(T)};

  raw_vec::RawVecInner buf;
  usize len_;

  Vec() : buf(raw_vec::RawVecInner::new_in(alignof(T))), len_(0) {}
  static Vec with_capacity(usize n) {
    Vec v;
    v.buf = raw_vec::RawVecInner::with_capacity(n, ELEM);
    return v;
  }
  // Adopts memory obtained from the allocation shims with this element type.
  static Vec from_raw_parts(T* ptr, usize len, usize cap) {
    Vec v;
    // cap must be the block's real capacity in elements, since the destructor frees cap *
    // sizeof(T) bytes.
    v.buf = raw_vec::RawVecInner{cap, ptr};
    v.len_ = len;
    return v;
  }
  static Vec from_slice(Slice<const T> s) {
    Vec v = with_capacity(s.len);
    // An empty slice may carry a null pointer, which memcpy must not be given.
    if (s.len) __builtin_memcpy(v.data(), s.ptr, s.len * sizeof(T));
    v.len_ = s.len;
    return v;
  }

  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  Vec(Vec&& o) noexcept : buf(o.buf), len_(o.len_) {
    // The source gets a fresh empty buffer; otherwise both destructors would free the same block.
    o.buf = raw_vec::RawVecInner::new_in(alignof(T));
    o.len_ = 0;
  }
  Vec& operator=(Vec&& o) noexcept {
    // Without this test a self-move would free the block and then keep using it.
    if (this != &o) {
      buf.deallocate(ELEM);
      buf = o.buf;
      len_ = o.len_;
      o.buf = raw_vec::RawVecInner::new_in(alignof(T));
      o.len_ = 0;
    }
    return *this;
  }
  ~Vec() { buf.deallocate(ELEM); }

  T* data() { return static_cast<T*>(buf.ptr); }
  const T* data() const { return static_cast<const T*>(buf.ptr); }
  usize len() const { return len_; }
  usize capacity() const { return buf.capacity(sizeof(T)); }
  bool is_empty() const { return len_ == 0; }
  Slice<T> as_slice() { return Slice<T>(data(), len_); }
  Slice<const T> as_slice() const { return Slice<const T>(data(), len_); }
  T& operator[](usize i) { return data()[i]; }
  const T& operator[](usize i) const { return data()[i]; }
  // Neither checks n nor fills anything: the caller must keep n within the capacity and have
  // written every element below it.
  void set_len(usize n) { len_ = n; }

  void reserve(usize additional) { buf.reserve(len_, additional, ELEM); }
  void reserve_exact(usize additional) { buf.reserve_exact(len_, additional, ELEM); }
  // The value is taken by copy, so pushing one of the vector's own elements stays correct even
  // when growth moves the block.
  void push(T v) {
    if (len_ == buf.cap) buf.grow_one(ELEM);
    data()[len_++] = v;
  }
  // The slice must not lie in this vector, because reserve can move the block before the copy
  // reads from it.
  void extend_from_slice(Slice<const T> s) {
    reserve(s.len);
    if (s.len) __builtin_memcpy(data() + len_, s.ptr, s.len * sizeof(T));
    len_ += s.len;
  }
  // Gives the memory up to the caller: {pointer, length, capacity}.
  void into_raw_parts(T*& ptr, usize& len, usize& cap) {
    ptr = data();
    len = len_;
    cap = buf.cap;
    // Once the buffer is reset the destructor frees nothing; the caller must release the block
    // using the returned capacity, not the length.
    buf = raw_vec::RawVecInner::new_in(alignof(T));
    len_ = 0;
  }
};

static_assert(sizeof(Vec<u8>) == 24);
static_assert(offsetof(Vec<u8>, buf) == 0 && offsetof(Vec<u8>, len_) == 16);
static_assert(offsetof(raw_vec::RawVecInner, cap) == 0 && offsetof(raw_vec::RawVecInner, ptr) == 8);

}  // namespace orva::vec
