/*
 * Manages the untyped memory block behind growable arrays, and computes the layouts of boxed and
 * reference-counted values. Requests are turned into byte sizes by layout_bytes, then finish_grow
 * allocates or reallocates, and the buffer's pointer and capacity change only after success. The
 * try_ methods return the error; the others pass it to handle_error, which panics or reports the
 * failed allocation. A capacity of 0 means that no block is owned, which growing and freeing both
 * rely on.
 */
#include <orva/fmt/builders.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/raw_vec.hpp>

namespace orva::raw_vec {

namespace {

// Byte size of `cap` elements, or Overflow when it does not fit a layout.
Result<usize, TryReserveError> layout_bytes(usize cap, ElemLayout elem) {
  // The 128-bit product cannot wrap, so an oversized request is seen rather than cut to a small
  // size.
  u128 bytes = static_cast<u128>(cap) * elem.size;
  // Leaves room to round the size up to the alignment: with align 8 the limit is 2^63 - 8 bytes.
  if ((bytes >> 64) != 0 || static_cast<usize>(bytes) > (alloc::MAX_ISIZE + 1) - elem.align)
    return Err{TryReserveError::overflow()};
  return static_cast<usize>(bytes);
}

}  // namespace

Result<void*, TryReserveError> finish_grow(usize new_size, usize align, void* current_ptr,
                                           usize current_size) {
  void* p;
  // A current size of 0 means there is no old block, and current_ptr must not reach the
  // reallocator.
  if (current_size != 0) {
    p = __zelkc::__zelk_realloc(current_ptr, current_size, align, new_size);
  } else if (new_size != 0) {
    p = alloc::alloc({new_size, align});
  } else {
    // Nothing to allocate: the alignment itself serves as a non-null, aligned address that must
    // not be dereferenced or freed.
    return reinterpret_cast<void*>(align);
  }
  if (p == nullptr) return Err{TryReserveError::alloc_failed({new_size, align})};
  return p;
}

Result<RawVecInner, TryReserveError> RawVecInner::try_allocate_in(usize capacity, bool zeroed,
                                                                  ElemLayout elem) {
  auto bytes = layout_bytes(capacity, elem);
  if (bytes.is_err()) return Err{bytes.error()};
  usize n = bytes.value();
  // Zero capacity and zero-sized elements both end here without an allocation.
  if (n == 0) return RawVecInner::new_in(elem.align);
  void* p = zeroed ? alloc::alloc_zeroed({n, elem.align}) : alloc::alloc({n, elem.align});
  if (p == nullptr) return Err{TryReserveError::alloc_failed({n, elem.align})};
  return RawVecInner{capacity, p};
}

RawVecInner RawVecInner::with_capacity(usize capacity, ElemLayout elem) {
  auto r = try_allocate_in(capacity, false, elem);
  if (r.is_err()) handle_error(r.error());
  return r.value();
}

RawVecInner RawVecInner::with_capacity_zeroed(usize capacity, ElemLayout elem) {
  auto r = try_allocate_in(capacity, true, elem);
  if (r.is_err()) handle_error(r.error());
  return r.value();
}

// Reallocates to exactly `new_cap` elements; the buffer is unchanged on failure.
static Result<void, TryReserveError> grow_to(RawVecInner& v, usize new_cap, ElemLayout elem) {
  auto bytes = layout_bytes(new_cap, elem);
  if (bytes.is_err()) return Err{bytes.error()};
  usize current = v.cap == 0 ? 0 : v.cap * elem.size;
  auto p = finish_grow(bytes.value(), elem.align, v.ptr, current);
  if (p.is_err()) return Err{p.error()};
  v.ptr = p.value();
  v.cap = new_cap;
  return {};
}

Result<void, TryReserveError> RawVecInner::grow_amortized(usize len, usize additional,
                                                          ElemLayout elem) {
  // Growth is requested only when room has run out, which for zero-sized elements means the count
  // itself overflowed.
  if (elem.size == 0) return Err{TryReserveError::overflow()};
  usize required;
  if (__builtin_add_overflow(len, additional, &required)) return Err{TryReserveError::overflow()};
  // cap * size <= isize::MAX, so doubling cannot wrap.
  usize new_cap = cap * 2 > required ? cap * 2 : required;
  // The minimum spares tiny arrays a series of reallocations. With cap 100 and 101 required,
  // doubling gives 200; with 350 required, 350 is taken.
  usize min = min_non_zero_cap(elem.size);
  if (new_cap < min) new_cap = min;
  return grow_to(*this, new_cap, elem);
}

Result<void, TryReserveError> RawVecInner::grow_exact(usize len, usize additional,
                                                      ElemLayout elem) {
  if (elem.size == 0) return Err{TryReserveError::overflow()};
  usize required;
  if (__builtin_add_overflow(len, additional, &required)) return Err{TryReserveError::overflow()};
  // No doubling here, so repeated small exact reservations may reallocate each time.
  return grow_to(*this, required, elem);
}

void RawVecInner::do_reserve_and_handle(usize len, usize additional, ElemLayout elem) {
  auto r = grow_amortized(len, additional, elem);
  if (r.is_err()) handle_error(r.error());
}

void RawVecInner::grow_one(ElemLayout elem) {
  // Called when the array is full, so cap stands in for the length.
  auto r = grow_amortized(cap, 1, elem);
  if (r.is_err()) handle_error(r.error());
}

Result<void, TryReserveError> RawVecInner::try_reserve(usize len, usize additional,
                                                       ElemLayout elem) {
  if (!needs_to_grow(len, additional, elem)) return {};
  return grow_amortized(len, additional, elem);
}

Result<void, TryReserveError> RawVecInner::try_reserve_exact(usize len, usize additional,
                                                             ElemLayout elem) {
  // Room that already suffices is kept, even if it is more than was asked for.
  if (!needs_to_grow(len, additional, elem)) return {};
  return grow_exact(len, additional, elem);
}

void RawVecInner::reserve_exact(usize len, usize additional, ElemLayout elem) {
  auto r = try_reserve_exact(len, additional, elem);
  if (r.is_err()) handle_error(r.error());
}

void RawVecInner::shrink_to_fit(usize new_cap, ElemLayout elem) {
  if (elem.size == 0 || new_cap >= cap) return;
  // An empty result frees the block and returns to the state without one, instead of reallocating
  // to size 0.
  if (new_cap == 0) {
    deallocate(elem);
    *this = new_in(elem.align);
    return;
  }
  void* p = __zelkc::__zelk_realloc(ptr, cap * elem.size, elem.align, new_cap * elem.size);
  if (p == nullptr) alloc::handle_alloc_error({new_cap * elem.size, elem.align});
  ptr = p;
  cap = new_cap;
}

void RawVecInner::deallocate(ElemLayout elem) {
  // The size is recomputed from cap, so cap must always match the block. The fields are not reset;
  // callers must replace the buffer or drop it.
  if (elem.size != 0 && cap != 0) __zelkc::__zelk_dealloc(ptr, cap * elem.size, elem.align);
}

void handle_error(TryReserveError e) {
  if (e.kind == TryReserveError::Kind::CapacityOverflow) capacity_overflow();
  alloc::handle_alloc_error(e.layout);
}

void capacity_overflow() { panicking::panic("capacity overflow", ORVA_LOCATION()); }

}  // namespace orva::raw_vec

namespace orva::boxed {
void* box_new_uninit(alloc::Layout layout) {
  // Uses the same aligned placeholder address as finish_grow, so a zero-sized box must not be
  // freed.
  if (layout.size == 0) return reinterpret_cast<void*>(layout.align);
  void* p = alloc::alloc(layout);
  if (p == nullptr) alloc::handle_alloc_error(layout);
  return p;
}
}  // namespace orva::boxed

namespace orva::rc {
// Places the value after a 16-byte header, at the first offset that suits its alignment. A value
// of size 5 and align 4 gets offset 16, total 21, rounded up to 24; with align 32 the offset is 32
// and the total 37 becomes 64.
alloc::Layout rc_inner_layout_for_value_layout(alloc::Layout value) {
  usize A = value.align > 8 ? value.align : 8;
  usize offset = (16 + value.align - 1) & ~(value.align - 1);
  usize total = offset + value.size;
  // The first test catches wrap-around in the addition, the second a total that could not be
  // rounded up within the size limit.
  if (total < offset || total > (alloc::MAX_ISIZE + 1) - A)
    result::unwrap_failed("called `Result::unwrap()` on an `Err` value",
                          fmt::DynDebug::of(alloc::LayoutError{}), ORVA_LOCATION());
  return {(total + A - 1) & ~(A - 1), A};
}
}  // namespace orva::rc

namespace orva::sync {
alloc::Layout arcinner_layout_for_value_layout(alloc::Layout value) {
  return rc::rc_inner_layout_for_value_layout(value);
}
}  // namespace orva::sync
