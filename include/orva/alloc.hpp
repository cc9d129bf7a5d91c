// Heap allocation: the exported shims every allocation goes through, the
// layout of a request, the allocation-failure path and the error hook.
// Layer: allocation
#pragma once

#include <new>
#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace __zelkc {
// C calling convention; reached through the dynamic symbol table so that a
// program may interpose its own. Size is never 0 for the allocating three.
extern "C" {
ORVA_EXPORT void* __zelk_alloc(orva::usize size, orva::usize align);
ORVA_EXPORT void __zelk_dealloc(void* ptr, orva::usize size, orva::usize align);
ORVA_EXPORT void* __zelk_realloc(void* ptr, orva::usize old_size, orva::usize align,
                                 orva::usize new_size);
ORVA_EXPORT void* __zelk_alloc_zeroed(orva::usize size, orva::usize align);
ORVA_EXPORT ORVA_NORETURN void __zelk_alloc_error_handler(orva::usize size, orva::usize align);
ORVA_EXPORT void __zelk_no_alloc_shim_is_unstable_v2();

// The system allocator behind the shims.
ORVA_EXPORT void* __zdl_alloc(orva::usize size, orva::usize align);
ORVA_EXPORT void __zdl_dealloc(void* ptr, orva::usize size, orva::usize align);
ORVA_EXPORT void* __zdl_realloc(void* ptr, orva::usize old_size, orva::usize align,
                                orva::usize new_size);
ORVA_EXPORT void* __zdl_alloc_zeroed(orva::usize size, orva::usize align);
ORVA_EXPORT ORVA_NORETURN void __zdl_alloc_error_handler(orva::usize size, orva::usize align);
}
}  // namespace __zelkc

namespace orva::alloc {

inline constexpr usize MALLOC_GUARANTEED_ALIGN = 16;
inline constexpr usize MAX_ISIZE = static_cast<usize>(INT64_MAX);

struct LayoutError {};

struct Layout {
  usize size;
  usize align;

  // Valid when align is a power of two and size rounded up to align stays
  // within isize::MAX, i.e. size <= 2^63 - align.
  static constexpr bool is_valid(usize size, usize align) {
    return align != 0 && (align & (align - 1)) == 0 && size <= (MAX_ISIZE + 1) - align;
  }
  static constexpr Result<Layout, LayoutError> from_size_align(usize size, usize align) {
    if (!is_valid(size, align)) return Err{LayoutError{}};
    return Layout{size, align};
  }
  constexpr usize padded_size() const { return (size + align - 1) & ~(align - 1); }
  friend constexpr bool operator==(Layout a, Layout b) {
    return a.size == b.size && a.align == b.align;
  }
};
static_assert(sizeof(Layout) == 16);

struct AllocError {};

using AllocErrorHook = void (*)(Layout);

// The alloc error hook; null means default_alloc_error_hook.
ORVA_EXPORT extern AllocErrorHook HOOK;

ORVA_EXPORT void set_alloc_error_hook(AllocErrorHook hook);
ORVA_EXPORT void default_alloc_error_hook(Layout layout);
ORVA_EXPORT ORVA_NORETURN void zelk_oom(Layout layout);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void handle_alloc_error(Layout layout);

// Texts of the error values.
inline constexpr Str LAYOUT_ERROR_DISPLAY = "invalid parameters to Layout::from_size_align";
inline constexpr Str LAYOUT_ERROR_DEBUG = "LayoutError";
inline constexpr Str ALLOC_ERROR_DISPLAY = "memory allocation failed";

// Every allocation of library and generated code announces itself first.
ORVA_INLINE void* alloc(Layout l) {
  __zelkc::__zelk_no_alloc_shim_is_unstable_v2();
  return __zelkc::__zelk_alloc(l.size, l.align);
}
ORVA_INLINE void* alloc_zeroed(Layout l) {
  __zelkc::__zelk_no_alloc_shim_is_unstable_v2();
  return __zelkc::__zelk_alloc_zeroed(l.size, l.align);
}
ORVA_INLINE void dealloc(void* p, Layout l) { __zelkc::__zelk_dealloc(p, l.size, l.align); }
ORVA_INLINE void* realloc(void* p, Layout old, usize new_size) {
  return __zelkc::__zelk_realloc(p, old.size, old.align, new_size);
}

}  // namespace orva::alloc

namespace orva::boxed {
// Storage for one value of `layout`; a zero size gives the aligned
// placeholder, and a failed allocation takes the allocation-failure path.
ORVA_EXPORT void* box_new_uninit(alloc::Layout layout);

// A T built in place on the heap, by the rule above.
template <typename T, typename... A>
T* box_new(A&&... args) {
  return new (box_new_uninit({sizeof(T), alignof(T)})) T(std::forward<A>(args)...);
}
}  // namespace orva::boxed

namespace orva::fmt {
template <>
struct Display<alloc::LayoutError> {
  ORVA_EXPORT static Result fmt(const alloc::LayoutError& e, Formatter& f);
};
template <>
struct Debug<alloc::LayoutError> {
  ORVA_EXPORT static Result fmt(const alloc::LayoutError& e, Formatter& f);
};
template <>
struct Display<alloc::AllocError> {
  ORVA_EXPORT static Result fmt(const alloc::AllocError& e, Formatter& f);
};
}  // namespace orva::fmt
