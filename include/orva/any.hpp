// Type identities and borrowed type-erased values: what a panic payload is
// once it has left the code that raised it. The owned form is in
// boxed/any.hpp.
// Layer: freestanding
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::any {

// A 128-bit type identity. Two types compare equal only if they are the same
// type; the value is stable within one build of a program and the library.
struct TypeId {
  u128 t;
  friend constexpr bool operator==(TypeId a, TypeId b) { return a.t == b.t; }
};
static_assert(sizeof(TypeId) == 16);

namespace detail {
// FNV-1a over the compiler's spelling of the type. The spelling of the
// function signature includes the template argument, so distinct types give
// distinct strings.
template <typename T>
consteval TypeId type_id_of() {
  const char* s = std::source_location::current().function_name();
  u128 h = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  const u128 prime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013bULL;
  for (usize i = 0; s[i] != 0; ++i) {
    h ^= static_cast<u8>(s[i]);
    h *= prime;
  }
  return TypeId{h};
}
}  // namespace detail

template <typename T>
inline constexpr TypeId type_id = detail::type_id_of<std::remove_cv_t<T>>();

// Operations table of a type-erased value: destructor, size and alignment,
// then the type identity.
struct AnyVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  TypeId (*type_id)(const void*);
};
static_assert(offsetof(AnyVTable, type_id) == 24);

template <typename T>
struct AnyVTableFor {
  static void drop(void* p) { static_cast<T*>(p)->~T(); }
  static TypeId id(const void*) { return type_id<T>; }
  static constexpr AnyVTable table{std::is_trivially_destructible_v<T> ? nullptr : &drop, sizeof(T),
                                   alignof(T), &id};
};

// A borrowed type-erased value.
struct DynAny {
  const void* data;
  const AnyVTable* vtable;

  TypeId type_id() const { return vtable->type_id(data); }
  template <typename T>
  bool is() const {
    return type_id() == any::type_id<T>;
  }
  // Null unless the value is a T.
  template <typename T>
  const T* downcast_ref() const {
    return is<T>() ? static_cast<const T*>(data) : nullptr;
  }
};
static_assert(sizeof(DynAny) == 16);

}  // namespace orva::any

namespace orva::fmt {
// "TypeId(0x...)": the 128-bit value in 32 lower-case hexadecimal digits.
template <>
struct Debug<any::TypeId> {
  ORVA_EXPORT static Result fmt(const any::TypeId& id, Formatter& f);
};
// "Any { .. }"
template <>
struct Debug<any::DynAny> {
  ORVA_EXPORT static Result fmt(const any::DynAny& value, Formatter& f);
};
}  // namespace orva::fmt
