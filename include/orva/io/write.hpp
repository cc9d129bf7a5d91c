// The writer interface: {object, table}, the table beginning with
// destructor, size and alignment, then write, write_vectored,
// is_write_vectored, flush, write_all, write_all_vectored, write_fmt. The
// C++ front end builds the table for any type with `write(Bytes)` and
// `flush()` members; missing slots get the default protocols.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::io {

// Type-erased writing: a call on a DynWrite goes through its table with the object's address as
// the first argument. as_dyn_write pairs a writer with the one table that write_vtable keeps for
// its type, so objects of that type share it. Each function entry casts the address back to T and
// calls T's own member, or, where an optional member is absent, hands a rebuilt DynWrite to a
// default function. The table must therefore match the object's real type, and the object must
// outlive the DynWrite.
struct WriteVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  Result<usize> (*write)(void* self, Bytes buf);
  Result<usize> (*write_vectored)(void* self, Slice<const IoSlice> bufs);
  bool (*is_write_vectored)(const void* self);
  Result<void> (*flush)(void* self);
  Result<void> (*write_all)(void* self, Bytes buf);
  // Consumes the list in place; on return it no longer describes what was written.
  Result<void> (*write_all_vectored)(void* self, Slice<IoSlice>* bufs);
  Result<void> (*write_fmt)(void* self, fmt::Arguments args);
};
// Pins the slot order: three 8-byte entries put write at 24, and six more function pointers put
// write_fmt at 72.
static_assert(offsetof(WriteVTable, write) == 24 && offsetof(WriteVTable, write_fmt) == 72);

// A non-owning pair, cheap to copy. Its methods are const because they change the writer behind
// data, not the pair itself; no destructor here runs drop_in_place.
struct DynWrite {
  void* data;
  const WriteVTable* vtable;

  Result<usize> write(Bytes b) const { return vtable->write(data, b); }
  Result<usize> write_vectored(Slice<const IoSlice> b) const {
    return vtable->write_vectored(data, b);
  }
  bool is_write_vectored() const { return vtable->is_write_vectored(data); }
  Result<void> flush() const { return vtable->flush(data); }
  Result<void> write_all(Bytes b) const { return vtable->write_all(data, b); }
  // Passes the caller's own slice by address, so changes made to the list by the callee show up in
  // the caller's variable.
  Result<void> write_all_vectored(Slice<IoSlice>& b) const {
    return vtable->write_all_vectored(data, &b);
  }
  Result<void> write_fmt(fmt::Arguments a) const { return vtable->write_fmt(data, a); }
};
static_assert(sizeof(DynWrite) == 16);

ORVA_EXPORT Result<usize> default_write_vectored(DynWrite w, Slice<const IoSlice> bufs);
ORVA_EXPORT Result<void> default_write_all(DynWrite w, Bytes buf);
ORVA_EXPORT Result<void> default_write_all_vectored(DynWrite w, Slice<IoSlice>& bufs);
// Renders through an adapter that keeps the first I/O error.
ORVA_EXPORT Result<void> default_write_fmt(DynWrite w, fmt::Arguments args);

namespace detail {
// These checks need the exact return type: a member with the right name but another result type
// does not match, and the default is used without a compile error.
template <typename T>
concept HasWriteVectored = requires(T& t, Slice<const IoSlice> b) {
  { t.write_vectored(b) } -> std::same_as<Result<usize>>;
};
// Tested on a const T, so a non-const member is not detected and the slot answers false.
template <typename T>
concept HasIsWriteVectored = requires(const T& t) {
  { t.is_write_vectored() } -> std::same_as<bool>;
};
template <typename T>
concept HasWriteAll = requires(T& t, Bytes b) {
  { t.write_all(b) } -> std::same_as<Result<void>>;
};
template <typename T>
concept HasWriteAllVectored = requires(T& t, Slice<IoSlice>& b) {
  { t.write_all_vectored(b) } -> std::same_as<Result<void>>;
};
template <typename T>
concept HasWriteFmt = requires(T& t, fmt::Arguments a) {
  { t.write_fmt(a) } -> std::same_as<Result<void>>;
};
}  // namespace detail

template <typename T>
const WriteVTable* write_vtable() {
  // Captureless lambdas convert to plain function pointers, which lets the table be a constant.
  // write and flush have no fallback, so a T without them does not compile.
  static constexpr WriteVTable table = {
      [](void* p) { static_cast<T*>(p)->~T(); },
      sizeof(T),
      alignof(T),
      [](void* p, Bytes b) -> Result<usize> { return static_cast<T*>(p)->write(b); },
      [](void* p, Slice<const IoSlice> b) -> Result<usize> {
        // Naming write_vtable<T>() inside its own table is fine: the body runs only when the slot
        // is called and gets this same table back.
        if constexpr (detail::HasWriteVectored<T>)
          return static_cast<T*>(p)->write_vectored(b);
        else
          return default_write_vectored(DynWrite{p, write_vtable<T>()}, b);
      },
      [](const void* p) -> bool {
        // Independent of the slot above: a T with write_vectored but no is_write_vectored still
        // reports false.
        if constexpr (detail::HasIsWriteVectored<T>)
          return static_cast<const T*>(p)->is_write_vectored();
        else
          return false;
      },
      [](void* p) -> Result<void> { return static_cast<T*>(p)->flush(); },
      [](void* p, Bytes b) -> Result<void> {
        if constexpr (detail::HasWriteAll<T>)
          return static_cast<T*>(p)->write_all(b);
        else
          return default_write_all(DynWrite{p, write_vtable<T>()}, b);
      },
      [](void* p, Slice<IoSlice>* b) -> Result<void> {
        if constexpr (detail::HasWriteAllVectored<T>)
          return static_cast<T*>(p)->write_all_vectored(*b);
        else
          return default_write_all_vectored(DynWrite{p, write_vtable<T>()}, *b);
      },
      [](void* p, fmt::Arguments a) -> Result<void> {
        if constexpr (detail::HasWriteFmt<T>)
          return static_cast<T*>(p)->write_fmt(a);
        else
          return default_write_fmt(DynWrite{p, write_vtable<T>()}, a);
      },
  };
  return &table;
}

// T is the static type of the argument, so a writer passed as a base reference gets the base's
// table.
template <typename T>
DynWrite as_dyn_write(T& writer) {
  return DynWrite{&writer, write_vtable<T>()};
}

}  // namespace orva::io
