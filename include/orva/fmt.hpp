// The formatting engine: text sinks, compiled requests, the formatter handed
// to every value formatter and its padding primitives.
//
// A request (`Arguments`) is either a plain text or a byte template plus an
// argument array; compiled programs emit both, so their layouts below are a
// binary contract. `fmt::write` walks a request into any `Write` sink.
// Layer: freestanding
#pragma once

#include <type_traits>

#include <orva/char/encode.hpp>
#include <orva/config.hpp>
#include <orva/ops/range.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::fmt {
struct Formatted;
}

namespace orva::fmt {

// The sink refused the text. Carries nothing.
struct Error {
  friend constexpr bool operator==(Error, Error) { return true; }
};

// Success or `Error`, one byte: 0 success, 1 failure.
class [[nodiscard]] Result {
 public:
  constexpr Result() : failed_(0) {}
  constexpr Result(Err<Error>) : failed_(1) {}
  constexpr bool is_ok() const { return failed_ == 0; }
  constexpr bool is_err() const { return failed_ != 0; }
  constexpr Error error() const { return Error{}; }

 private:
  u8 failed_;
};
static_assert(sizeof(Result) == 1);

inline constexpr Result RESULT_OK{};
inline constexpr Result RESULT_ERR{Err{Error{}}};

struct Formatter;
struct DynDebug;
namespace builders {
struct DebugStruct;
struct DebugTuple;
struct DebugList;
struct DebugSet;
struct DebugMap;
}  // namespace builders

// A formatting function: value pointer and formatter.
using FmtFn = Result (*)(const void* value, Formatter& f);

namespace rt {
// One entry of a request's argument array. A count entry has a null value and
// holds a width or precision in the low 16 bits of its second word.
struct Argument {
  const void* value;
  union {
    FmtFn formatter;
    usize count;
  };

  static constexpr Argument from_fn(const void* v, FmtFn f) {
    Argument a{v, {}};
    a.formatter = f;
    return a;
  }
  static constexpr Argument from_count(usize n) {
    Argument a{nullptr, {}};
    a.count = n;
    return a;
  }
};
static_assert(sizeof(Argument) == 16 && alignof(Argument) == 8);

// The byte template of a compiled request: items, each introduced by one
// byte, up to TEMPLATE_END. Numbers inside are unaligned and little-endian.
//   1 to SHORT_LITERAL_MAX   a literal of that many bytes follows
//   LONG_LITERAL             a 16-bit length, then that many bytes
//   above LONG_LITERAL       a placeholder; its low bits announce the fields
//                            that follow, in the order of the bits
inline constexpr u8 TEMPLATE_END = 0x00;
inline constexpr u8 SHORT_LITERAL_MAX = 0x7F;
inline constexpr u8 LONG_LITERAL = 0x80;
// What every producer writes for a placeholder before adding field bits;
// alone it is the common case: default options, next implicit argument.
inline constexpr u8 PLACEHOLDER = 0xC0;
inline constexpr u8 HAS_OPTIONS = 0x01;    // 32-bit options word
inline constexpr u8 HAS_WIDTH = 0x02;      // 16-bit width
inline constexpr u8 HAS_PRECISION = 0x04;  // 16-bit precision
inline constexpr u8 HAS_INDEX = 0x08;      // 16-bit argument index
// The width (precision) field read above is the index of a count entry.
inline constexpr u8 WIDTH_FROM_ARG = 0x10;
inline constexpr u8 PRECISION_FROM_ARG = 0x20;

// Bytes of the fields that follow a placeholder byte.
constexpr usize placeholder_fields_len(u8 head) {
  return ((head & HAS_OPTIONS) ? 4 : 0) + ((head & HAS_WIDTH) ? 2 : 0) +
         ((head & HAS_PRECISION) ? 2 : 0) + ((head & HAS_INDEX) ? 2 : 0);
}
}  // namespace rt

// A compiled request in two words. Bit 0 of the second word tells the form:
// set, the request is the text {word0, word1 >> 1}; clear, word0 is the
// template and word1 the (word-aligned) argument array.
struct Arguments {
  const void* word0;
  usize word1;

  static constexpr Arguments from_str(Str s) { return Arguments{s.ptr, (s.len << 1) | 1}; }
  static Arguments from_template(const u8* tmpl, const rt::Argument* args) {
    return Arguments{tmpl, reinterpret_cast<usize>(args)};
  }

  constexpr bool is_str() const { return (word1 & 1) != 0; }
  // The text of a string-form request; meaningful only when is_str().
  constexpr Str as_str() const { return Str(static_cast<const char*>(word0), word1 >> 1); }
  const u8* template_bytes() const { return static_cast<const u8*>(word0); }
  const rt::Argument* args() const { return reinterpret_cast<const rt::Argument*>(word1); }
};
static_assert(sizeof(Arguments) == 16 && alignof(Arguments) == 8);

// Interface table of a text sink: destructor, size, alignment, then the three
// operations in their fixed slot order.
struct WriteVTable {
  void (*drop_in_place)(void* self);
  usize size;
  usize align;
  Result (*write_str)(void* self, Str s);
  Result (*write_char)(void* self, u32 c);
  Result (*write_fmt)(void* self, Arguments args);
};
static_assert(sizeof(WriteVTable) == 48);

struct Write;
ORVA_EXPORT Result write(Write out, Arguments args);

namespace detail {
template <typename T>
struct WriteImpl;
}  // namespace detail

// A borrowed sink: object pointer and interface table, passed by value.
struct Write {
  void* self;
  const WriteVTable* vtable;

  Result write_str(Str s) const { return vtable->write_str(self, s); }
  Result write_char(u32 c) const { return vtable->write_char(self, c); }
  Result write_fmt(Arguments a) const { return vtable->write_fmt(self, a); }

  // The interface of any C++ object with `Result write_str(Str)`; a member
  // `Result write_char(u32)` replaces the default encode-and-write_str.
  template <typename T>
  static Write of(T& sink);
};
static_assert(sizeof(Write) == 16);

namespace detail {
template <typename T>
struct WriteImpl {
  static void drop(void* p) { static_cast<T*>(p)->~T(); }
  static Result write_str(void* p, Str s) { return static_cast<T*>(p)->write_str(s); }
  static Result write_char(void* p, u32 c) {
    if constexpr (requires(T & t) { t.write_char(c); }) {
      return static_cast<T*>(p)->write_char(c);
    } else {
      u8 b[4];
      usize n = char_::encode_utf8_raw_unchecked(c, b);
      return static_cast<T*>(p)->write_str(Str(reinterpret_cast<const char*>(b), n));
    }
  }
  static Result write_fmt(void* p, Arguments a);
  static constexpr WriteVTable vtable{&drop,      sizeof(T),   alignof(T),
                                      &write_str, &write_char, &write_fmt};
};
template <typename T>
Result WriteImpl<T>::write_fmt(void* p, Arguments a) {
  return fmt::write(Write{p, &vtable}, a);
}
}  // namespace detail

template <typename T>
Write Write::of(T& sink) {
  return Write{&sink, &detail::WriteImpl<T>::vtable};
}

// Options of one placeholder: the flag word (fill, sign, #, 0, debug-hex,
// width/precision given, alignment) and the 16-bit width and precision.
struct FormattingOptions {
  u32 flags;
  u16 width;
  u16 precision;

  enum class Alignment : u8 { Left = 0, Right = 1, Center = 2, Unknown = 3 };

  static constexpr u32 FILL_MASK = 0x1FFFFF;
  static constexpr u32 SIGN_PLUS = 1u << 21;
  static constexpr u32 SIGN_MINUS = 1u << 22;
  static constexpr u32 ALTERNATE = 1u << 23;
  static constexpr u32 SIGN_AWARE_ZERO_PAD = 1u << 24;
  static constexpr u32 DEBUG_LOWER_HEX = 1u << 25;
  static constexpr u32 DEBUG_UPPER_HEX = 1u << 26;
  static constexpr u32 WIDTH_GIVEN = 1u << 27;
  static constexpr u32 PRECISION_GIVEN = 1u << 28;
  static constexpr u32 ALIGN_SHIFT = 29;
  static constexpr u32 ALIGN_MASK = 3u << ALIGN_SHIFT;
  static constexpr u32 RESERVED = 1u << 31;
  static constexpr u32 DEFAULT_FLAGS = 0x60000020;  // fill ' ', alignment unknown

  static constexpr FormattingOptions new_() { return FormattingOptions{DEFAULT_FLAGS, 0, 0}; }

  constexpr u32 get_fill() const { return flags & FILL_MASK; }
  constexpr Alignment get_align() const {
    return static_cast<Alignment>((flags >> ALIGN_SHIFT) & 3);
  }
  constexpr bool get_sign_plus() const { return (flags & SIGN_PLUS) != 0; }
  constexpr bool get_sign_minus() const { return (flags & SIGN_MINUS) != 0; }
  constexpr bool get_alternate() const { return (flags & ALTERNATE) != 0; }
  constexpr bool get_sign_aware_zero_pad() const { return (flags & SIGN_AWARE_ZERO_PAD) != 0; }
  constexpr bool get_debug_lower_hex() const { return (flags & DEBUG_LOWER_HEX) != 0; }
  constexpr bool get_debug_upper_hex() const { return (flags & DEBUG_UPPER_HEX) != 0; }
  constexpr bool has_width() const { return (flags & WIDTH_GIVEN) != 0; }
  constexpr bool has_precision() const { return (flags & PRECISION_GIVEN) != 0; }

  constexpr FormattingOptions& fill(u32 c) {
    flags = (flags & ~FILL_MASK) | c;
    return *this;
  }
  constexpr FormattingOptions& align(Alignment a) {
    flags = (flags & ~ALIGN_MASK) | (static_cast<u32>(a) << ALIGN_SHIFT);
    return *this;
  }
  constexpr FormattingOptions& set_flag(u32 bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
    return *this;
  }
  constexpr FormattingOptions& set_width(u16 w) {
    flags |= WIDTH_GIVEN;
    width = w;
    return *this;
  }
  constexpr FormattingOptions& set_precision(u16 p) {
    flags |= PRECISION_GIVEN;
    precision = p;
    return *this;
  }
};
static_assert(sizeof(FormattingOptions) == 8);
static_assert(offsetof(FormattingOptions, flags) == 0 && offsetof(FormattingOptions, width) == 4 &&
              offsetof(FormattingOptions, precision) == 6);

// Handed to every formatting function for one placeholder: the sink and the
// placeholder's options. Formatting functions read the options in place.
struct Formatter {
  Write buf;
  FormattingOptions options;

  Formatter(Write out, FormattingOptions o) : buf(out), options(o) {}
  explicit Formatter(Write out) : buf(out), options(FormattingOptions::new_()) {}
  Formatter(void* sink, const WriteVTable* vtable, FormattingOptions o)
      : buf{sink, vtable}, options(o) {}

  // Padding primitives: text, integers (sign, radix prefix, zero padding),
  // numbers assembled from parts.
  ORVA_EXPORT Result pad(Str s);
  ORVA_EXPORT Result pad_integral(bool non_negative, Str prefix, Str digits);
  ORVA_EXPORT Result pad_formatted_parts(const num::imp::fmt::Formatted& formatted);
  ORVA_EXPORT Result write_formatted_parts(const num::imp::fmt::Formatted& formatted);

  // Straight to the sink, without padding.
  Result write_str(Str s) { return buf.write_str(s); }
  Result write_char(u32 c) { return buf.write_char(c); }
  Result write_fmt(Arguments a) { return fmt::write(buf, a); }

  u32 fill() const { return options.get_fill(); }
  FormattingOptions::Alignment align() const { return options.get_align(); }
  bool sign_plus() const { return options.get_sign_plus(); }
  bool sign_minus() const { return options.get_sign_minus(); }
  bool alternate() const { return options.get_alternate(); }
  bool sign_aware_zero_pad() const { return options.get_sign_aware_zero_pad(); }
  bool debug_lower_hex() const { return options.get_debug_lower_hex(); }
  bool debug_upper_hex() const { return options.get_debug_upper_hex(); }
  bool has_width() const { return options.has_width(); }
  bool has_precision() const { return options.has_precision(); }
  u16 width() const { return options.width; }
  u16 precision() const { return options.precision; }

  // Debug builders and their one-call forms (defined with the builders in
  // <orva/fmt/builders.hpp>).
  inline builders::DebugStruct debug_struct(Str name);
  inline builders::DebugTuple debug_tuple(Str name);
  inline builders::DebugList debug_list();
  inline builders::DebugSet debug_set();
  inline builders::DebugMap debug_map();
  ORVA_EXPORT Result debug_struct_field1_finish(Str name, Str n1, DynDebug v1);
  ORVA_EXPORT Result debug_struct_field2_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2);
  ORVA_EXPORT Result debug_struct_field3_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                                Str n3, DynDebug v3);
  ORVA_EXPORT Result debug_struct_field4_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                                Str n3, DynDebug v3, Str n4, DynDebug v4);
  ORVA_EXPORT Result debug_struct_field5_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                                Str n3, DynDebug v3, Str n4, DynDebug v4, Str n5,
                                                DynDebug v5);
  ORVA_EXPORT Result debug_tuple_field1_finish(Str name, DynDebug v1);
  ORVA_EXPORT Result debug_tuple_field2_finish(Str name, DynDebug v1, DynDebug v2);
  ORVA_EXPORT Result debug_tuple_field3_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3);
  ORVA_EXPORT Result debug_tuple_field4_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3,
                                               DynDebug v4);
  ORVA_EXPORT Result debug_tuple_field5_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3,
                                               DynDebug v4, DynDebug v5);
};
static_assert(sizeof(Formatter) == 24 && alignof(Formatter) == 8);
static_assert(offsetof(Formatter, buf) == 0 && offsetof(Formatter, options) == 16);

// Formats a machine address: "0x" and lower-case hex digits; the alternate
// form zero-pads to 16 digits unless a width is given.
ORVA_EXPORT Result pointer_fmt_inner(usize address, Formatter& f);

// The formatting traits. A type becomes formattable under a trait by a
// specialization with `static Result fmt(const T&, Formatter&)`.
template <typename T, typename = void>
struct Display;
template <typename T, typename = void>
struct Debug;
template <typename T, typename = void>
struct LowerHex;
template <typename T, typename = void>
struct UpperHex;
template <typename T, typename = void>
struct Octal;
template <typename T, typename = void>
struct Binary;
template <typename T, typename = void>
struct LowerExp;
template <typename T, typename = void>
struct UpperExp;
template <typename T, typename = void>
struct Pointer;

template <>
struct Display<Str> {
  ORVA_EXPORT static Result fmt(const Str& s, Formatter& f);
};
template <usize N>
struct Display<char[N]> {
  static Result fmt(const char (&s)[N], Formatter& f) {
    return Display<Str>::fmt(Str(s, N - 1), f);
  }
};
template <>
struct Display<const char*> {
  static Result fmt(const char* const& s, Formatter& f) {
    return Display<Str>::fmt(Str::from_cstr(s), f);
  }
};
template <>
struct Display<char*> {
  static Result fmt(char* const& s, Formatter& f) {
    return Display<Str>::fmt(Str::from_cstr(s), f);
  }
};
template <>
struct Display<bool> {
  ORVA_EXPORT static Result fmt(const bool& b, Formatter& f);
};
template <>
struct Debug<bool> {
  ORVA_EXPORT static Result fmt(const bool& b, Formatter& f);
};
// The language's `char`: a Unicode scalar value.
template <>
struct Display<char32_t> {
  ORVA_EXPORT static Result fmt(const char32_t& c, Formatter& f);
};
template <>
struct Display<Error> {
  ORVA_EXPORT static Result fmt(const Error& e, Formatter& f);
};
template <>
struct Debug<Error> {
  ORVA_EXPORT static Result fmt(const Error& e, Formatter& f);
};
template <>
struct Display<Arguments> {
  ORVA_EXPORT static Result fmt(const Arguments& a, Formatter& f);
};
template <>
struct Debug<Arguments> {
  ORVA_EXPORT static Result fmt(const Arguments& a, Formatter& f);
};
template <>
struct Debug<ops::RangeFull> {
  ORVA_EXPORT static Result fmt(const ops::RangeFull& r, Formatter& f);
};
template <>
struct Debug<ops::Range<usize>> {
  ORVA_EXPORT static Result fmt(const ops::Range<usize>& r, Formatter& f);
};
template <typename T>
struct Pointer<T*> {
  static Result fmt(T* const& p, Formatter& f) {
    return pointer_fmt_inner(reinterpret_cast<usize>(p), f);
  }
};

}  // namespace orva::fmt
