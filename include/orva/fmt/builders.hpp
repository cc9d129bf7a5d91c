// Debug output of composite values: the struct, tuple, list, set and map
// builders, the indenting sink of the pretty ({:#?}) form, and the debug
// forms of texts and characters.
// Layer: freestanding
#pragma once

#include <source_location>

#include <orva/char/escape.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::fmt {

// A reference to a debug-formattable value: object pointer and interface
// table (destructor, size, alignment, then the formatting operation).
struct DebugVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  Result (*fmt)(const void* self, Formatter& f);
};
static_assert(sizeof(DebugVTable) == 32);

struct DynDebug {
  const void* self;
  const DebugVTable* vtable;

  Result fmt(Formatter& f) const { return vtable->fmt(self, f); }
  template <typename T>
  static DynDebug of(const T& value);
};
static_assert(sizeof(DynDebug) == 16);

namespace detail {
template <typename T>
struct DebugImpl {
  static void drop(void* p) { static_cast<T*>(p)->~T(); }
  static Result fmt(const void* p, Formatter& f) {
    return Debug<T>::fmt(*static_cast<const T*>(p), f);
  }
  static constexpr DebugVTable vtable{&drop, sizeof(T), alignof(T), &fmt};
};
}  // namespace detail

template <typename T>
DynDebug DynDebug::of(const T& value) {
  return DynDebug{&value, &detail::DebugImpl<T>::vtable};
}

}  // namespace orva::fmt

namespace orva::fmt::builders {

// Indents every line written through it by four spaces. The line-start flag
// is owned by the caller so that one flag can span several writes (a map
// entry's key and value).
struct PadAdapter {
  Write buf;
  bool* on_newline;

  ORVA_EXPORT Result write_str(Str s);
  ORVA_EXPORT Result write_char(u32 c);

  // A formatter over `slot` (which must outlive it) writing through the
  // adapter into f's sink, with f's options.
  static Formatter wrap(Formatter& f, PadAdapter& slot, bool* on_newline) {
    slot = PadAdapter{f.buf, on_newline};
    return Formatter(Write::of(slot), f.options);
  }
};
static_assert(sizeof(PadAdapter) == 24);

struct DebugStruct {
  Formatter* fmt;
  bool errored;
  bool any_fields;

  ORVA_EXPORT DebugStruct& field(Str name, DynDebug value);
  template <typename T>
  DebugStruct& field(Str name, const T& value) {
    return field(name, DynDebug::of(value));
  }
  ORVA_EXPORT Result finish();
  ORVA_EXPORT Result finish_non_exhaustive();
};
static_assert(sizeof(DebugStruct) == 16 && offsetof(DebugStruct, errored) == 8 &&
              offsetof(DebugStruct, any_fields) == 9);

struct DebugTuple {
  Formatter* fmt;
  bool errored;
  usize field_count;
  bool nameless;

  ORVA_EXPORT DebugTuple& field(DynDebug value);
  template <typename T>
  DebugTuple& field(const T& value) {
    return field(DynDebug::of(value));
  }
  ORVA_EXPORT Result finish();
  ORVA_EXPORT Result finish_non_exhaustive();
};
static_assert(sizeof(DebugTuple) == 32 && offsetof(DebugTuple, field_count) == 16 &&
              offsetof(DebugTuple, nameless) == 24);

// The shared body of lists and sets.
struct DebugInner {
  Formatter* fmt;
  bool errored;
  bool any_fields;

  ORVA_EXPORT void entry(DynDebug value);
  ORVA_EXPORT Result finish_non_exhaustive(char close);
};

struct DebugList {
  DebugInner inner;

  DebugList& entry(DynDebug value) {
    inner.entry(value);
    return *this;
  }
  template <typename T>
  DebugList& entry(const T& value) {
    return entry(DynDebug::of(value));
  }
  // Each element of [first, last) in order.
  template <typename It>
  DebugList& entries(It first, It last) {
    for (; first != last; ++first) entry(*first);
    return *this;
  }
  ORVA_EXPORT Result finish();
  Result finish_non_exhaustive() { return inner.finish_non_exhaustive(']'); }
};
static_assert(sizeof(DebugList) == 16);

struct DebugSet {
  DebugInner inner;

  DebugSet& entry(DynDebug value) {
    inner.entry(value);
    return *this;
  }
  template <typename T>
  DebugSet& entry(const T& value) {
    return entry(DynDebug::of(value));
  }
  template <typename It>
  DebugSet& entries(It first, It last) {
    for (; first != last; ++first) entry(*first);
    return *this;
  }
  ORVA_EXPORT Result finish();
  Result finish_non_exhaustive() { return inner.finish_non_exhaustive('}'); }
};
static_assert(sizeof(DebugSet) == 16);

// Entries are a key and then its value; any other order panics.
struct DebugMap {
  Formatter* fmt;
  bool errored;
  bool any_fields;
  bool key_pending;
  bool at_line_start;

  // The exported forms take the caller's location for the misuse panics;
  // the forms without it take the location of the C++ call.
  ORVA_EXPORT DebugMap& key(DynDebug key, const panic::Location& loc);
  ORVA_EXPORT DebugMap& value(DynDebug value, const panic::Location& loc);
  ORVA_EXPORT Result finish(const panic::Location& loc);
  ORVA_EXPORT Result finish_non_exhaustive(const panic::Location& loc);

  DebugMap& key(DynDebug k, std::source_location s = std::source_location::current()) {
    return key(k, caller(s));
  }
  DebugMap& value(DynDebug v, std::source_location s = std::source_location::current()) {
    return value(v, caller(s));
  }
  DebugMap& entry(DynDebug k, DynDebug v,
                  std::source_location s = std::source_location::current()) {
    const panic::Location loc = caller(s);
    key(k, loc);
    return value(v, loc);
  }
  template <typename K, typename V>
  DebugMap& entry(const K& k, const V& v,
                  std::source_location s = std::source_location::current()) {
    return entry(DynDebug::of(k), DynDebug::of(v), s);
  }
  Result finish(std::source_location s = std::source_location::current()) {
    return finish(caller(s));
  }
  Result finish_non_exhaustive(std::source_location s = std::source_location::current()) {
    return finish_non_exhaustive(caller(s));
  }

 private:
  static panic::Location caller(std::source_location s) {
    return panic::Location{Str::from_cstr(s.file_name()), s.line(), s.column()};
  }
};
static_assert(sizeof(DebugMap) == 16 && offsetof(DebugMap, at_line_start) == 11);

// Opening calls: write the name or the opening bracket and return the builder.
ORVA_EXPORT DebugStruct debug_struct_new(Formatter& f, Str name);
ORVA_EXPORT DebugTuple debug_tuple_new(Formatter& f, Str name);
ORVA_EXPORT DebugList debug_list_new(Formatter& f);
ORVA_EXPORT DebugSet debug_set_new(Formatter& f);
ORVA_EXPORT DebugMap debug_map_new(Formatter& f);

// One-call forms: a builder with every field and finish().
ORVA_EXPORT Result debug_struct_fields_finish(Formatter& f, Str name, Slice<const Str> names,
                                              Slice<const DynDebug> values,
                                              const panic::Location& loc);
inline Result debug_struct_fields_finish(Formatter& f, Str name, Slice<const Str> names,
                                         Slice<const DynDebug> values,
                                         std::source_location s = std::source_location::current()) {
  return debug_struct_fields_finish(
      f, name, names, values, panic::Location{Str::from_cstr(s.file_name()), s.line(), s.column()});
}
ORVA_EXPORT Result debug_tuple_fields_finish(Formatter& f, Str name, Slice<const DynDebug> values);

}  // namespace orva::fmt::builders

namespace orva::fmt {

inline builders::DebugStruct Formatter::debug_struct(Str name) {
  return builders::debug_struct_new(*this, name);
}
inline builders::DebugTuple Formatter::debug_tuple(Str name) {
  return builders::debug_tuple_new(*this, name);
}
inline builders::DebugList Formatter::debug_list() { return builders::debug_list_new(*this); }
inline builders::DebugSet Formatter::debug_set() { return builders::debug_set_new(*this); }
inline builders::DebugMap Formatter::debug_map() { return builders::debug_map_new(*this); }

// Texts: quoted, with escapes for the quote, the backslash, controls,
// grapheme extenders and unprintable characters; options are ignored.
template <>
struct Debug<Str> {
  ORVA_EXPORT static Result fmt(const Str& s, Formatter& f);
};
template <usize N>
struct Debug<char[N]> {
  static Result fmt(const char (&s)[N], Formatter& f) { return Debug<Str>::fmt(Str(s, N - 1), f); }
};
template <>
struct Debug<const char*> {
  static Result fmt(const char* const& s, Formatter& f) {
    return Debug<Str>::fmt(Str::from_cstr(s), f);
  }
};
// Characters: between single quotes, escaped.
template <>
struct Debug<char32_t> {
  ORVA_EXPORT static Result fmt(const char32_t& c, Formatter& f);
};

// The escapes display what they have not produced yet.
template <>
struct Display<char_::EscapeDebug> {
  ORVA_EXPORT static Result fmt(const char_::EscapeDebug& e, Formatter& f);
};
template <>
struct Display<char_::EscapeDefault> {
  static Result fmt(const char_::EscapeDefault& e, Formatter& f) {
    return Display<char_::EscapeDebug>::fmt(char_::EscapeDebug{e.inner}, f);
  }
};
template <>
struct Display<char_::EscapeUnicode> {
  static Result fmt(const char_::EscapeUnicode& e, Formatter& f) {
    return Display<char_::EscapeDebug>::fmt(char_::EscapeDebug{e.inner}, f);
  }
};
template <>
struct Display<ascii::EscapeDefault> {
  static Result fmt(const ascii::EscapeDefault& e, Formatter& f) { return f.write_str(e.as_str()); }
};
template <>
struct Debug<ascii::EscapeDefault> {
  static Result fmt(const ascii::EscapeDefault&, Formatter& f) {
    return f.write_str("EscapeDefault { .. }");
  }
};

}  // namespace orva::fmt
