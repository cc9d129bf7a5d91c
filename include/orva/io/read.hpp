// The reader interface. Across the ABI a reader is {object, table}; the
// table begins with destructor, size and alignment, then the operations in
// this order: read, read_vectored, read_buf, read_exact, read_buf_exact,
// read_to_end, read_to_string. The C++ front end builds the table for any
// type with a `read(MutBytes)` member and fills the slots it does not
// provide with the library's default protocols.
#pragma once

#include <new>
#include <type_traits>

#include <orva/config.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/vec.hpp>

namespace orva::string {
class String;
}

namespace orva::io {

struct ReadVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  Result<usize> (*read)(void* self, MutBytes buf);
  Result<usize> (*read_vectored)(void* self, Slice<IoSliceMut> bufs);
  Result<void> (*read_buf)(void* self, BorrowedCursor cursor);
  Result<void> (*read_exact)(void* self, MutBytes buf);
  Result<void> (*read_buf_exact)(void* self, BorrowedCursor cursor);
  Result<usize> (*read_to_end)(void* self, vec::Vec<u8>* buf);
  Result<usize> (*read_to_string)(void* self, string::String* buf);
};
static_assert(offsetof(ReadVTable, read) == 24 && offsetof(ReadVTable, read_to_string) == 72);

// A borrowed reader.
struct DynRead {
  void* data;
  const ReadVTable* vtable;

  Result<usize> read(MutBytes buf) const { return vtable->read(data, buf); }
  Result<usize> read_vectored(Slice<IoSliceMut> bufs) const {
    return vtable->read_vectored(data, bufs);
  }
  Result<void> read_buf(BorrowedCursor c) const { return vtable->read_buf(data, c); }
  Result<void> read_exact(MutBytes buf) const { return vtable->read_exact(data, buf); }
  Result<void> read_buf_exact(BorrowedCursor c) const { return vtable->read_buf_exact(data, c); }
  Result<usize> read_to_end(vec::Vec<u8>& buf) const { return vtable->read_to_end(data, &buf); }
  Result<usize> read_to_string(string::String& buf) const {
    return vtable->read_to_string(data, &buf);
  }
};
static_assert(sizeof(DynRead) == 16);

// The shared protocols; each works through the reader's own primitives.
ORVA_EXPORT Result<usize> default_read_vectored(DynRead r, Slice<IoSliceMut> bufs);
ORVA_EXPORT Result<void> default_read_buf(DynRead r, BorrowedCursor cursor);
ORVA_EXPORT Result<void> default_read_exact(DynRead r, MutBytes buf);
ORVA_EXPORT Result<void> default_read_buf_exact(DynRead r, BorrowedCursor cursor);
// `size_hint` is the number of bytes the reader expects to remain, if known.
ORVA_EXPORT Result<usize> default_read_to_end(DynRead r, vec::Vec<u8>& buf,
                                              Option<usize> size_hint);
// Appends through the reader's own read_to_end, keeping the text only if it
// is UTF-8.
ORVA_EXPORT Result<usize> default_read_to_string(DynRead r, string::String& buf);

namespace detail {

template <typename T>
concept HasReadVectored = requires(T& t, Slice<IoSliceMut> b) {
  { t.read_vectored(b) } -> std::same_as<Result<usize>>;
};
template <typename T>
concept HasReadBuf = requires(T& t, BorrowedCursor c) {
  { t.read_buf(c) } -> std::same_as<Result<void>>;
};
template <typename T>
concept HasReadExact = requires(T& t, MutBytes b) {
  { t.read_exact(b) } -> std::same_as<Result<void>>;
};
template <typename T>
concept HasReadBufExact = requires(T& t, BorrowedCursor c) {
  { t.read_buf_exact(c) } -> std::same_as<Result<void>>;
};
template <typename T>
concept HasReadToEnd = requires(T& t, vec::Vec<u8>& v) {
  { t.read_to_end(v) } -> std::same_as<Result<usize>>;
};
template <typename T>
concept HasReadToString = requires(T& t, string::String& s) {
  { t.read_to_string(s) } -> std::same_as<Result<usize>>;
};
template <typename T>
concept HasSizeHint = requires(T& t) {
  { t.size_hint() } -> std::same_as<Option<usize>>;
};

template <typename T>
Option<usize> size_hint_of(T& t) {
  if constexpr (HasSizeHint<T>)
    return t.size_hint();
  else
    return None;
}

template <typename T>
struct ReadTable {
  static T& self(void* p) { return *static_cast<T*>(p); }
};

}  // namespace detail

template <typename T>
const ReadVTable* read_vtable() {
  using S = detail::ReadTable<T>;
  static constexpr ReadVTable table = {
      [](void* p) { static_cast<T*>(p)->~T(); },
      sizeof(T),
      alignof(T),
      [](void* p, MutBytes b) -> Result<usize> { return S::self(p).read(b); },
      [](void* p, Slice<IoSliceMut> b) -> Result<usize> {
        if constexpr (detail::HasReadVectored<T>)
          return S::self(p).read_vectored(b);
        else
          return default_read_vectored(DynRead{p, read_vtable<T>()}, b);
      },
      [](void* p, BorrowedCursor c) -> Result<void> {
        if constexpr (detail::HasReadBuf<T>)
          return S::self(p).read_buf(c);
        else
          return default_read_buf(DynRead{p, read_vtable<T>()}, c);
      },
      [](void* p, MutBytes b) -> Result<void> {
        if constexpr (detail::HasReadExact<T>)
          return S::self(p).read_exact(b);
        else
          return default_read_exact(DynRead{p, read_vtable<T>()}, b);
      },
      [](void* p, BorrowedCursor c) -> Result<void> {
        if constexpr (detail::HasReadBufExact<T>)
          return S::self(p).read_buf_exact(c);
        else
          return default_read_buf_exact(DynRead{p, read_vtable<T>()}, c);
      },
      [](void* p, vec::Vec<u8>* v) -> Result<usize> {
        if constexpr (detail::HasReadToEnd<T>)
          return S::self(p).read_to_end(*v);
        else
          return default_read_to_end(DynRead{p, read_vtable<T>()}, *v,
                                     detail::size_hint_of(S::self(p)));
      },
      [](void* p, string::String* s) -> Result<usize> {
        if constexpr (detail::HasReadToString<T>)
          return S::self(p).read_to_string(*s);
        else
          return default_read_to_string(DynRead{p, read_vtable<T>()}, *s);
      },
  };
  return &table;
}

// A C++ reader seen through the interface.
template <typename T>
DynRead as_dyn_read(T& reader) {
  return DynRead{&reader, read_vtable<T>()};
}

}  // namespace orva::io
