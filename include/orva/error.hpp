// The error interface: a type-erased error object as an explicit pair
// {object pointer, table pointer}. The table starts with destructor, size and
// alignment, then the operations in their fixed order.
#pragma once

#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::fmt {
struct Formatter;
struct Error;
}  // namespace orva::fmt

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

using FmtFn = Result<void, fmt::Error> (*)(const void* self, fmt::Formatter& f);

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

}  // namespace orva::error
