// Symbol demangling for both mangling schemes of the language: the legacy
// ELF-style "_ZN" names (length-prefixed elements, a trailing hash element)
// and the structured "_J" names (paths, generic arguments, types and
// constants with back-references).
//
//   auto d = backtrace::demangle::demangle(Str("_ZN1a1b17h0123456789abcdefE"));
//   "{}"  -> a::b::h0123456789abcdef      "{:#}" -> a::b
//
// Recognition never fails loudly: a name that is not recognised displays as
// it was given. Work on hostile input is bounded by a nesting limit while
// parsing and an output budget while displaying.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::demangle {

// Parsing deeper than this is an error ("{recursion limit reached}").
inline constexpr u32 DEMANGLE_NESTING_LIMIT = 500;
// Display of a demangled name writes at most this many bytes of it.
inline constexpr usize DEMANGLED_OUTPUT_LIMIT = 1000000;

namespace legacy {
// A recognised legacy name: the text after the prefix (elements up to "E")
// and the number of elements.
struct Demangle {
  Str inner;
  usize elements;
};
}  // namespace legacy

namespace structured {
// A recognised structured name: the text after the prefix. Only its first
// path is printed; the instantiating package that may follow is not.
struct Demangle {
  Str inner;
};
}  // namespace structured

struct DemangleStyle {
  enum class Kind : u8 { None = 0, Legacy = 1, Structured = 2 };
  Kind kind;
  Str inner;       // text after the prefix (legacy and structured)
  usize elements;  // legacy only

  static constexpr DemangleStyle none() { return DemangleStyle{Kind::None, Str(), 0}; }
  constexpr bool is_none() const { return kind == Kind::None; }
  constexpr legacy::Demangle as_legacy() const { return legacy::Demangle{inner, elements}; }
  constexpr structured::Demangle as_structured() const { return structured::Demangle{inner}; }
};

// The result of recognition.
struct Demangle {
  DemangleStyle style;
  Str source_text;  // the input without a code-generator ".llvm." suffix
  Str suffix;       // what follows the recognised symbol: empty or ".…"
};

struct TryDemangleError {};

// Always succeeds; an unrecognised name has style none and displays as given.
ORVA_EXPORT Demangle demangle(Str text);
// As `demangle`, failing when the name is not recognised.
ORVA_EXPORT Result<Demangle, TryDemangleError> try_demangle(Str text);

struct SizeLimitExhausted {};

// Forwards to a formatter while counting down a byte budget. A write larger
// than what is left fails, and every later write fails too.
struct SizeLimitedFmtAdapter {
  fmt::Formatter* inner;
  usize remaining;
  bool exhausted;

  SizeLimitedFmtAdapter(fmt::Formatter& f, usize budget)
      : inner(&f), remaining(budget), exhausted(false) {}

  fmt::Result write_str(Str s) {
    if (exhausted || s.len > remaining) {
      exhausted = true;
      return fmt::RESULT_ERR;
    }
    remaining -= s.len;
    return inner->write_str(s);
  }
  // The budget left, or the exhaustion.
  Result<usize, SizeLimitExhausted> budget() const {
    if (exhausted) return Err{SizeLimitExhausted{}};
    return remaining;
  }
};

}  // namespace orva::backtrace::demangle

namespace orva::fmt {

// The demangled name (alternate: without hash and disambiguators) followed by
// the suffix; an unrecognised name as its source text.
template <>
struct Display<backtrace::demangle::Demangle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::Demangle& d, Formatter& f);
};
template <>
struct Debug<backtrace::demangle::Demangle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::Demangle& d, Formatter& f);
};
// The rendering of one scheme, without output limit or suffix; nothing for
// style none.
template <>
struct Display<backtrace::demangle::DemangleStyle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::DemangleStyle& d, Formatter& f);
};
template <>
struct Debug<backtrace::demangle::DemangleStyle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::DemangleStyle& d, Formatter& f);
};
template <>
struct Display<backtrace::demangle::legacy::Demangle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::legacy::Demangle& d, Formatter& f);
};
template <>
struct Display<backtrace::demangle::structured::Demangle> {
  ORVA_EXPORT static Result fmt(const backtrace::demangle::structured::Demangle& d, Formatter& f);
};
template <>
struct Debug<backtrace::demangle::SizeLimitExhausted> {
  static Result fmt(const backtrace::demangle::SizeLimitExhausted&, Formatter& f) {
    return f.write_str("SizeLimitExhausted");
  }
};
template <>
struct Debug<backtrace::demangle::TryDemangleError> {
  static Result fmt(const backtrace::demangle::TryDemangleError&, Formatter& f) {
    return f.write_str("TryDemangleError { _priv: () }");
  }
};

}  // namespace orva::fmt
