// The error interface: a type-erased error object as an explicit pair
// {object pointer, table pointer}. The table starts with destructor, size and
// alignment, then the operations in their fixed order.
// Layer: allocation
#pragma once

#include <utility>

#include <new>
#include <type_traits>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::error {

// Identity of a concrete type, equal in every object that names the type:
// derived from the type's spelled name, so no RTTI is needed.
struct TypeId {
  u64 lo;
  u64 hi;
  friend constexpr bool operator==(TypeId a, TypeId b) { return a.lo == b.lo && a.hi == b.hi; }
};

namespace detail {
constexpr TypeId hash_name(const char* s) {
  u64 a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  for (; *s; ++s) {
    a = (a ^ static_cast<u8>(*s)) * 0x100000001b3ull;
    b = (b ^ static_cast<u8>(*s)) * 0x9e3779b97f4a7c15ull + 1;
  }
  return TypeId{a, b};
}
template <typename T>
constexpr TypeId type_id_impl() {
  return hash_name(__PRETTY_FUNCTION__);
}
}  // namespace detail

template <typename T>
constexpr TypeId type_id_of() {
  constexpr TypeId id = detail::type_id_impl<std::remove_cv_t<T>>();
  return id;
}

struct ErrorVTable;

// A borrowed error object; `data == nullptr` stands for none where the
// interface returns an optional reference.
struct DynError {
  const void* data;
  const ErrorVTable* vtable;
};

// An owned error object on the heap (storage of `vtable->size` bytes).
struct BoxDynError {
  void* data;
  const ErrorVTable* vtable;
};

using FmtFn = fmt::FmtFn;

struct ErrorVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  FmtFn debug_fmt;
  FmtFn display_fmt;
  DynError (*source)(const void* self);
  TypeId (*type_id)(const void* self);
  Str (*description)(const void* self);
  DynError (*cause)(const void* self);
  void (*provide)(const void* self, void* request);
};
static_assert(sizeof(DynError) == 16 && sizeof(BoxDynError) == 16);
static_assert(offsetof(ErrorVTable, debug_fmt) == 24 && offsetof(ErrorVTable, provide) == 72);

inline constexpr Str DEFAULT_DESCRIPTION = "description() is deprecated; use Display";

// Destroys the object through its table and frees its storage.
inline void drop_box(BoxDynError b) {
  b.vtable->drop_in_place(b.data);
  if (b.vtable->size != 0) alloc::dealloc(b.data, alloc::Layout{b.vtable->size, b.vtable->align});
}

// The table of a C++ type T: debug and display come from fmt::Debug<T> and
// fmt::Display<T>; `source`, `cause` and `description` from members of the
// same name when T has them (none, none and the fixed text otherwise).
template <typename T>
struct ErrorTable {
  static void drop(void* p) { static_cast<T*>(p)->~T(); }
  static fmt::Result debug(const void* p, fmt::Formatter& f) {
    return fmt::Debug<T>::fmt(*static_cast<const T*>(p), f);
  }
  static fmt::Result display(const void* p, fmt::Formatter& f) {
    return fmt::Display<T>::fmt(*static_cast<const T*>(p), f);
  }
  static DynError source(const void* p) {
    if constexpr (requires(const T& t) { t.source(); })
      return static_cast<const T*>(p)->source();
    else
      return DynError{nullptr, nullptr};
  }
  static TypeId type_id(const void*) { return type_id_of<T>(); }
  static Str description(const void* p) {
    if constexpr (requires(const T& t) { t.description(); })
      return static_cast<const T*>(p)->description();
    else
      return DEFAULT_DESCRIPTION;
  }
  static DynError cause(const void* p) {
    if constexpr (requires(const T& t) { t.cause(); })
      return static_cast<const T*>(p)->cause();
    else
      return DynError{nullptr, nullptr};
  }
  static void provide(const void*, void*) {}
  static constexpr ErrorVTable table{&drop,   sizeof(T), alignof(T),   &debug, &display,
                                     &source, &type_id,  &description, &cause, &provide};
};

// Moves `value` to the heap as an owned error object. Allocation failure goes
// to the allocation-failure handler.
template <typename T>
BoxDynError box_error(T&& value) {
  using U = std::remove_cvref_t<T>;
  const alloc::Layout layout{sizeof(U), alignof(U)};
  void* mem = alloc::alloc(layout);
  if (mem == nullptr) alloc::handle_alloc_error(layout);
  return BoxDynError{new (mem) U(static_cast<T&&>(value)), &ErrorTable<U>::table};
}

}  // namespace orva::error
