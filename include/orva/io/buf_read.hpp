// The buffered-reader interface: {object, table}, the table beginning with
// destructor, size and alignment, then fill_buf, consume, read_until,
// read_line. The C++ front end needs `fill_buf()` and `consume(n)`.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::string {
class String;
}

namespace orva::io {

struct BufReadVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  // The buffered bytes, reading more when none are left; empty at the end.
  Result<Bytes> (*fill_buf)(void* self);
  void (*consume)(void* self, usize n);
  Result<usize> (*read_until)(void* self, u8 delim, vec::Vec<u8>* buf);
  Result<usize> (*read_line)(void* self, string::String* buf);
};
static_assert(offsetof(BufReadVTable, fill_buf) == 24 && offsetof(BufReadVTable, read_line) == 48);

struct DynBufRead {
  void* data;
  const BufReadVTable* vtable;

  Result<Bytes> fill_buf() const { return vtable->fill_buf(data); }
  void consume(usize n) const { vtable->consume(data, n); }
  Result<usize> read_until(u8 delim, vec::Vec<u8>& buf) const {
    return vtable->read_until(data, delim, &buf);
  }
  Result<usize> read_line(string::String& buf) const { return vtable->read_line(data, &buf); }
};
static_assert(sizeof(DynBufRead) == 16);

// Appends up to and including the delimiter (or to the end of input).
ORVA_EXPORT Result<usize> default_read_until(DynBufRead r, u8 delim, vec::Vec<u8>& buf);
// read_until with a line feed, appended to the string only if UTF-8.
ORVA_EXPORT Result<usize> default_read_line(DynBufRead r, string::String& buf);

namespace detail {
template <typename T>
concept HasReadUntil = requires(T& t, vec::Vec<u8>& v) {
  { t.read_until(u8(0), v) } -> std::same_as<Result<usize>>;
};
template <typename T>
concept HasReadLine = requires(T& t, string::String& s) {
  { t.read_line(s) } -> std::same_as<Result<usize>>;
};
}  // namespace detail

template <typename T>
const BufReadVTable* buf_read_vtable() {
  static constexpr BufReadVTable table = {
      [](void* p) { static_cast<T*>(p)->~T(); },
      sizeof(T),
      alignof(T),
      [](void* p) -> Result<Bytes> { return static_cast<T*>(p)->fill_buf(); },
      [](void* p, usize n) { static_cast<T*>(p)->consume(n); },
      [](void* p, u8 d, vec::Vec<u8>* v) -> Result<usize> {
        if constexpr (detail::HasReadUntil<T>)
          return static_cast<T*>(p)->read_until(d, *v);
        else
          return default_read_until(DynBufRead{p, buf_read_vtable<T>()}, d, *v);
      },
      [](void* p, string::String* s) -> Result<usize> {
        if constexpr (detail::HasReadLine<T>)
          return static_cast<T*>(p)->read_line(*s);
        else
          return default_read_line(DynBufRead{p, buf_read_vtable<T>()}, *s);
      },
  };
  return &table;
}

template <typename T>
DynBufRead as_dyn_buf_read(T& reader) {
  return DynBufRead{&reader, buf_read_vtable<T>()};
}

}  // namespace orva::io
