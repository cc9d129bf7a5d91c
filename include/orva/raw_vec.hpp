// The storage of every growable buffer: a capacity and a pointer. The element
// layout is never stored; each operation receives it from the caller.
// Layer: allocation
#pragma once

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/result.hpp>

namespace orva::collections {

// The reservation error. kind Overflow carries no layout.
struct TryReserveError {
  enum class Kind : u8 { CapacityOverflow = 0, AllocError = 1 };
  Kind kind;
  alloc::Layout layout;  // meaningful for AllocError only

  static constexpr TryReserveError overflow() { return {Kind::CapacityOverflow, {0, 0}}; }
  static constexpr TryReserveError alloc_failed(alloc::Layout l) { return {Kind::AllocError, l}; }
  friend constexpr bool operator==(TryReserveError a, TryReserveError b) {
    return a.kind == b.kind && (a.kind == Kind::CapacityOverflow || a.layout == b.layout);
  }
};

inline constexpr Str TRY_RESERVE_ERROR_PREFIX = "memory allocation failed";
inline constexpr Str TRY_RESERVE_OVERFLOW_SUFFIX =
    " because the computed capacity exceeded the collection's maximum";
inline constexpr Str TRY_RESERVE_ALLOC_SUFFIX = " because the memory allocator returned an error";

}  // namespace orva::collections

namespace orva::fmt {
template <>
struct Display<collections::TryReserveError> {
  ORVA_EXPORT static Result fmt(const collections::TryReserveError& e, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::raw_vec {

using collections::TryReserveError;

struct ElemLayout {
  usize size;
  usize align;
};

// Smallest non-zero capacity by element size: 8 for bytes, 4 up to 1 KiB, 1 above.
constexpr usize min_non_zero_cap(usize elem_size) {
  return elem_size == 1 ? 8 : (elem_size <= 1024 ? 4 : 1);
}

struct RawVecInner {
  usize cap;
  void* ptr;

  static RawVecInner new_in(usize align) { return RawVecInner{0, reinterpret_cast<void*>(align)}; }

  // Fallible allocation of exactly `capacity` elements.
  ORVA_EXPORT static Result<RawVecInner, TryReserveError> try_allocate_in(usize capacity,
                                                                          bool zeroed,
                                                                          ElemLayout elem);
  // Infallible form: errors go to handle_error.
  ORVA_EXPORT static RawVecInner with_capacity(usize capacity, ElemLayout elem);
  ORVA_EXPORT static RawVecInner with_capacity_zeroed(usize capacity, ElemLayout elem);

  usize capacity(usize elem_size) const { return elem_size == 0 ? SIZE_MAX : cap; }

  bool needs_to_grow(usize len, usize additional, ElemLayout elem) const {
    return additional > capacity(elem.size) - len;
  }
  // The fast test is inline; the growth is out of line.
  ORVA_INLINE void reserve(usize len, usize additional, ElemLayout elem) {
    if (ORVA_UNLIKELY(needs_to_grow(len, additional, elem)))
      do_reserve_and_handle(len, additional, elem);
  }
  ORVA_EXPORT ORVA_NOINLINE void do_reserve_and_handle(usize len, usize additional,
                                                       ElemLayout elem);
  ORVA_EXPORT ORVA_NOINLINE void grow_one(ElemLayout elem);
  ORVA_EXPORT Result<void, TryReserveError> try_reserve(usize len, usize additional,
                                                        ElemLayout elem);
  ORVA_EXPORT Result<void, TryReserveError> try_reserve_exact(usize len, usize additional,
                                                              ElemLayout elem);
  ORVA_EXPORT void reserve_exact(usize len, usize additional, ElemLayout elem);
  ORVA_EXPORT Result<void, TryReserveError> grow_amortized(usize len, usize additional,
                                                           ElemLayout elem);
  ORVA_EXPORT Result<void, TryReserveError> grow_exact(usize len, usize additional,
                                                       ElemLayout elem);
  // Shrinks the allocation to `capacity` elements (capacity <= current).
  ORVA_EXPORT void shrink_to_fit(usize capacity, ElemLayout elem);
  ORVA_EXPORT void deallocate(ElemLayout elem);
};
static_assert(sizeof(RawVecInner) == 16);

// Reallocates (or allocates, when current.size is 0) to new_size bytes.
ORVA_EXPORT Result<void*, TryReserveError> finish_grow(usize new_size, usize align,
                                                       void* current_ptr, usize current_size);

ORVA_EXPORT ORVA_NORETURN ORVA_COLD void handle_error(TryReserveError e);
// Panics with "capacity overflow".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void capacity_overflow();

}  // namespace orva::raw_vec

namespace orva::rc {
ORVA_EXPORT alloc::Layout rc_inner_layout_for_value_layout(alloc::Layout value);
}
namespace orva::sync {
ORVA_EXPORT alloc::Layout arcinner_layout_for_value_layout(alloc::Layout value);
}
