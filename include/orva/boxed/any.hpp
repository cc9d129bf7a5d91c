// The owned type-erased value: a boxed `dyn Any`, as a caught panic payload
// is held.
// Layer: allocation
#pragma once

#include <utility>

#include <orva/alloc.hpp>
#include <orva/any.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::any {

// An owned type-erased heap value (a boxed `dyn Any`). A value of size 0 has
// no storage; `data` then only carries the alignment.
struct BoxAny {
  void* data;
  const AnyVTable* vtable;

  template <typename T>
  static BoxAny make(T value) {
    T* p = boxed::box_new<T>(std::move(value));
    return BoxAny{p, &AnyVTableFor<T>::table};
  }

  DynAny as_ref() const { return DynAny{data, vtable}; }
  TypeId type_id() const { return vtable->type_id(data); }
  template <typename T>
  bool is() const {
    return as_ref().is<T>();
  }
  template <typename T>
  T* downcast_mut() const {
    return is<T>() ? static_cast<T*>(data) : nullptr;
  }
  // Frees the storage without running the destructor.
  void free_storage() const {
    if (vtable->size != 0) alloc::dealloc(data, alloc::Layout{vtable->size, vtable->align});
  }
  // Runs the destructor, then frees the storage.
  void destroy() const {
    if (vtable->drop_in_place != nullptr) vtable->drop_in_place(data);
    free_storage();
  }
};
static_assert(sizeof(BoxAny) == 16);

}  // namespace orva::any

namespace orva::fmt {
template <>
struct Debug<any::BoxAny> {
  static Result fmt(const any::BoxAny& value, Formatter& f) {
    return Debug<any::DynAny>::fmt(value.as_ref(), f);
  }
};
}  // namespace orva::fmt
