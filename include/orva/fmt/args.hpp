// Compile-time construction of formatting requests from a format string:
//
//   fmt::write(sink, fmt::format_args<"x={:>8} y={:#x}\n">(x, y));
//   ORVA_FORMAT_ARGS("{0} and {0:?}", v)
//
// The string is compiled during constant evaluation into the same template
// bytes a compiled program carries; at run time only the argument array is
// filled. Grammar of a placeholder:
//
//   '{' [index] [':' [[fill] align] [sign] ['#'] ['0'] [width] ['.' precision] [type]] '}'
//   align: '<' '^' '>'   sign: '+' '-'   width: N | N'$'   precision: N | N'$' | '*'
//   type: '' (Display) '?' (Debug) 'x?' 'X?' 'x' 'X' 'o' 'b' 'e' 'E' 'p'
//
// '{{' and '}}' are literal braces. `N$` takes the count from argument N and
// `.*` from the next implicit argument (before the value itself). Every
// argument must be used; errors stop compilation.
//
// The result borrows its arguments and refers to an argument array in a
// temporary: use it within the full expression that creates it, as a
// function argument, not stored in a variable.
// Layer: freestanding
#pragma once

#include <type_traits>
#include <utility>

#include <orva/char/encode.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/digits.hpp>
#include <orva/fmt/float.hpp>
#include <orva/fmt/num.hpp>
#include <orva/str/validations.hpp>

namespace orva::fmt::request {

template <usize N>
struct Literal {
  char s[N];
  consteval Literal(const char (&a)[N]) {
    for (usize i = 0; i < N; ++i) s[i] = a[i];
  }
};

enum class Trait : u8 {
  Display,
  Debug,
  LowerHex,
  UpperHex,
  Octal,
  Binary,
  LowerExp,
  UpperExp,
  Pointer,
  Count
};

// One argument-array entry: which argument, formatted how (Count: a width or
// precision count).
struct Entry {
  u16 arg;
  Trait trait;
};

// Not constexpr: reaching it during constant evaluation is the compile error,
// and the diagnostic shows the call with its message.
void invalid_format_string(const char* why);

template <usize N>
struct Compiled {
  static constexpr usize MAX_BYTES = 6 * N + 16;
  u8 bytes[MAX_BYTES]{};
  usize nbytes = 0;
  char text[N]{};  // the unescaped text, for a request without placeholders
  usize ntext = 0;
  Entry entries[N]{};
  usize nentries = 0;
  usize nargs = 0;
  bool has_placeholders = false;
};

namespace detail {

using Opts = FormattingOptions;

struct Spec {
  u32 flags = Opts::DEFAULT_FLAGS;
  u16 width = 0;
  u16 precision = 0;
  bool width_from_arg = false;
  bool precision_from_arg = false;
  u16 value_arg = 0;
  Trait trait = Trait::Display;
};

struct Item {
  bool placeholder = false;
  usize lit_begin = 0;
  usize lit_len = 0;
  Spec spec{};
};

consteval bool is_digit(char c) { return c >= '0' && c <= '9'; }

consteval u32 parse_number(const char* s, usize len, usize& i) {
  u32 v = 0;
  if (i >= len || !is_digit(s[i])) invalid_format_string("expected a number");
  while (i < len && is_digit(s[i])) {
    v = v * 10 + static_cast<u32>(s[i] - '0');
    if (v > 65535) invalid_format_string("number above 65535");
    ++i;
  }
  return v;
}

// Decodes one UTF-8 scalar at s[i]; sets its byte length.
consteval u32 decode(const char* s, usize len, usize i, usize& n) {
  n = str::validations::utf8_char_width(static_cast<u8>(s[i]));
  if (n == 0) invalid_format_string("invalid UTF-8 in fill");
  if (i + n > len) invalid_format_string("truncated UTF-8 in fill");
  const char* p = s + i;
  return str::validations::next_code_point(p);
}

consteval int align_of(char c) { return c == '<' ? 0 : c == '>' ? 1 : c == '^' ? 2 : -1; }

template <usize N>
struct Writer {
  Compiled<N>& c;
  constexpr void byte(u32 b) { c.bytes[c.nbytes++] = static_cast<u8>(b); }
  constexpr void u16le(u32 v) {
    byte(v & 0xFF);
    byte((v >> 8) & 0xFF);
  }
  constexpr void u32le(u32 v) {
    u16le(v & 0xFFFF);
    u16le(v >> 16);
  }
};

}  // namespace detail

// `given` is the number of arguments the request is built with: every one
// must be used and no placeholder may name one beyond them.
template <usize N>
consteval Compiled<N> compile(const char (&s)[N], usize given) {
  using namespace detail;
  constexpr usize L = N - 1;
  Compiled<N> c{};
  Item items[N + 1]{};
  usize nitems = 0;
  char lit[N]{};
  usize nlit = 0;
  usize lit_start = 0;
  bool used[N + 1]{};
  usize next_implicit = 0;
  usize max_arg = 0;
  bool any_arg = false;

  auto use_arg = [&](u32 a) {
    if (a >= given || a >= N) invalid_format_string("argument index out of range");
    used[a] = true;
    if (!any_arg || a > max_arg) max_arg = a;
    any_arg = true;
  };
  auto flush_literal = [&]() {
    if (nlit > lit_start) {
      items[nitems].placeholder = false;
      items[nitems].lit_begin = lit_start;
      items[nitems].lit_len = nlit - lit_start;
      ++nitems;
    }
    lit_start = nlit;
  };

  usize i = 0;
  while (i < L) {
    const char ch = s[i];
    if (ch == '{' && i + 1 < L && s[i + 1] == '{') {
      lit[nlit++] = '{';
      i += 2;
      continue;
    }
    if (ch == '}') {
      if (i + 1 < L && s[i + 1] == '}') {
        lit[nlit++] = '}';
        i += 2;
        continue;
      }
      invalid_format_string("unmatched '}'");
    }
    if (ch != '{') {
      lit[nlit++] = ch;
      ++i;
      continue;
    }

    flush_literal();
    ++i;
    Spec sp{};
    bool explicit_arg = false;
    u32 arg = 0;
    if (i < L && is_digit(s[i])) {
      arg = parse_number(s, L, i);
      explicit_arg = true;
    }
    if (i < L && s[i] == ':') {
      ++i;
      // [[fill] align]
      if (i < L && s[i] != '}') {
        usize n = 0;
        const u32 fill = decode(s, L, i, n);
        if (i + n < L && align_of(s[i + n]) >= 0) {
          sp.flags = (sp.flags & ~Opts::FILL_MASK & ~Opts::ALIGN_MASK) | fill |
                     (static_cast<u32>(align_of(s[i + n])) << Opts::ALIGN_SHIFT);
          i += n + 1;
        } else if (align_of(s[i]) >= 0) {
          sp.flags = (sp.flags & ~Opts::ALIGN_MASK) |
                     (static_cast<u32>(align_of(s[i])) << Opts::ALIGN_SHIFT);
          ++i;
        }
      }
      if (i < L && s[i] == '+') {
        sp.flags |= Opts::SIGN_PLUS;
        ++i;
      } else if (i < L && s[i] == '-') {
        sp.flags |= Opts::SIGN_MINUS;
        ++i;
      }
      if (i < L && s[i] == '#') {
        sp.flags |= Opts::ALTERNATE;
        ++i;
      }
      // '0' is the zero flag unless it is the argument number of "0$".
      if (i < L && s[i] == '0' && !(i + 1 < L && s[i + 1] == '$')) {
        sp.flags |= Opts::SIGN_AWARE_ZERO_PAD;
        ++i;
      }
      if (i < L && is_digit(s[i])) {
        const u32 w = parse_number(s, L, i);
        sp.flags |= Opts::WIDTH_GIVEN;
        if (i < L && s[i] == '$') {
          ++i;
          sp.width_from_arg = true;
          use_arg(w);
        }
        sp.width = static_cast<u16>(w);
      }
      if (i < L && s[i] == '.') {
        ++i;
        sp.flags |= Opts::PRECISION_GIVEN;
        if (i < L && s[i] == '*') {
          ++i;
          sp.precision_from_arg = true;
          const u32 a = static_cast<u32>(next_implicit++);
          use_arg(a);
          sp.precision = static_cast<u16>(a);
        } else {
          const u32 p = parse_number(s, L, i);
          if (i < L && s[i] == '$') {
            ++i;
            sp.precision_from_arg = true;
            use_arg(p);
          }
          sp.precision = static_cast<u16>(p);
        }
      }
      if (i < L && s[i] != '}') {
        const char t = s[i++];
        if (t == '?') {
          sp.trait = Trait::Debug;
        } else if ((t == 'x' || t == 'X') && i < L && s[i] == '?') {
          ++i;
          sp.trait = Trait::Debug;
          sp.flags |= t == 'x' ? Opts::DEBUG_LOWER_HEX : Opts::DEBUG_UPPER_HEX;
        } else if (t == 'x') {
          sp.trait = Trait::LowerHex;
        } else if (t == 'X') {
          sp.trait = Trait::UpperHex;
        } else if (t == 'o') {
          sp.trait = Trait::Octal;
        } else if (t == 'b') {
          sp.trait = Trait::Binary;
        } else if (t == 'e') {
          sp.trait = Trait::LowerExp;
        } else if (t == 'E') {
          sp.trait = Trait::UpperExp;
        } else if (t == 'p') {
          sp.trait = Trait::Pointer;
        } else {
          invalid_format_string("unknown format type");
        }
      }
    }
    if (i >= L || s[i] != '}') invalid_format_string("expected '}'");
    ++i;
    if (!explicit_arg) arg = static_cast<u32>(next_implicit++);
    use_arg(arg);
    sp.value_arg = static_cast<u16>(arg);
    items[nitems].placeholder = true;
    items[nitems].spec = sp;
    ++nitems;
    c.has_placeholders = true;
  }
  flush_literal();

  c.nargs = any_arg ? max_arg + 1 : 0;
  for (usize a = 0; a < given; ++a)
    if (a > N || !used[a]) invalid_format_string("argument never used");

  if (!c.has_placeholders) {
    for (usize k = 0; k < nlit; ++k) c.text[k] = lit[k];
    c.ntext = nlit;
    return c;
  }

  // Value entries first, in order of first use, so that consecutive
  // placeholders need no explicit index; count entries after them.
  auto find_or_add = [&](u16 a, Trait t) -> usize {
    for (usize k = 0; k < c.nentries; ++k)
      if (c.entries[k].arg == a && c.entries[k].trait == t) return k;
    c.entries[c.nentries] = Entry{a, t};
    return c.nentries++;
  };
  usize value_entry[N + 1]{};
  for (usize k = 0; k < nitems; ++k)
    if (items[k].placeholder)
      value_entry[k] = find_or_add(items[k].spec.value_arg, items[k].spec.trait);
  for (usize k = 0; k < nitems; ++k) {
    if (!items[k].placeholder) continue;
    Spec& sp = items[k].spec;
    if (sp.width_from_arg) sp.width = static_cast<u16>(find_or_add(sp.width, Trait::Count));
    if (sp.precision_from_arg)
      sp.precision = static_cast<u16>(find_or_add(sp.precision, Trait::Count));
  }

  Writer<N> w{c};
  usize implicit = 0;
  for (usize k = 0; k < nitems;) {
    if (!items[k].placeholder) {
      // Adjacent literal items are one run; split only above 65535 bytes, and
      // only between characters.
      usize begin = items[k].lit_begin;
      usize len = items[k].lit_len;
      ++k;
      while (len > 0) {
        usize chunk = len > 65535 ? 65535 : len;
        while (chunk < len && (static_cast<u8>(lit[begin + chunk]) & 0xC0) == 0x80) --chunk;
        if (chunk <= rt::SHORT_LITERAL_MAX) {
          w.byte(static_cast<u32>(chunk));
        } else {
          w.byte(rt::LONG_LITERAL);
          w.u16le(static_cast<u32>(chunk));
        }
        for (usize b = 0; b < chunk; ++b) w.byte(static_cast<u8>(lit[begin + b]));
        begin += chunk;
        len -= chunk;
      }
      continue;
    }
    const Spec& sp = items[k].spec;
    const usize entry = value_entry[k];
    u32 head = rt::PLACEHOLDER;
    const bool opts = sp.flags != Opts::DEFAULT_FLAGS;
    const bool has_w = (sp.flags & Opts::WIDTH_GIVEN) != 0;
    const bool has_p = (sp.flags & Opts::PRECISION_GIVEN) != 0;
    const bool has_index = entry != implicit;
    if (opts) head |= rt::HAS_OPTIONS;
    if (has_w) head |= rt::HAS_WIDTH;
    if (has_p) head |= rt::HAS_PRECISION;
    if (has_index) head |= rt::HAS_INDEX;
    if (sp.width_from_arg) head |= rt::WIDTH_FROM_ARG;
    if (sp.precision_from_arg) head |= rt::PRECISION_FROM_ARG;
    w.byte(head);
    if (opts) w.u32le(sp.flags);
    if (has_w) w.u16le(sp.width);
    if (has_p) w.u16le(sp.precision);
    if (has_index) w.u16le(static_cast<u32>(entry));
    implicit = entry + 1;
    ++k;
  }
  w.byte(rt::TEMPLATE_END);
  return c;
}

template <usize M>
struct ByteArray {
  u8 b[M];
};
template <usize M>
struct CharArray {
  char s[M];
};

template <Literal S, usize NARGS>
inline constexpr auto COMPILED = compile(S.s, NARGS);

template <Literal S, usize NARGS>
inline constexpr ByteArray<COMPILED<S, NARGS>.nbytes> TEMPLATE_BYTES = [] {
  ByteArray<COMPILED<S, NARGS>.nbytes> out{};
  for (usize i = 0; i < COMPILED<S, NARGS>.nbytes; ++i) out.b[i] = COMPILED<S, NARGS>.bytes[i];
  return out;
}();

template <Literal S, usize NARGS>
inline constexpr CharArray<COMPILED<S, NARGS>.ntext + 1> PLAIN_TEXT = [] {
  CharArray<COMPILED<S, NARGS>.ntext + 1> out{};
  for (usize i = 0; i < COMPILED<S, NARGS>.ntext; ++i) out.s[i] = COMPILED<S, NARGS>.text[i];
  return out;
}();

// The argument array of one request, alive for the full expression.
template <usize NE>
struct ArgStore {
  rt::Argument args[NE];
  const u8* tmpl;
  operator Arguments() const& { return Arguments::from_template(tmpl, args); }
  Arguments get() const& { return Arguments::from_template(tmpl, args); }
};

// The request "{}" of one integer: the same argument array, and a distinct
// type so that fmt::write below can render it without the template walk.
template <typename T>
struct BareIntStore : ArgStore<1> {};

// Integers whose Display is the plain decimal (not bool or characters, and at
// most 64 bits: wider ones keep the library's 128-bit path).
template <typename T>
inline constexpr bool BARE_INT =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t> && sizeof(T) <= 8;

struct TextRequest {
  Arguments a;
  constexpr operator Arguments() const { return a; }
  constexpr Arguments get() const { return a; }
};

template <Trait K, typename T>
struct TraitImpl;
template <typename T>
struct TraitImpl<Trait::Display, T> {
  using type = fmt::Display<T>;
};
template <typename T>
struct TraitImpl<Trait::Debug, T> {
  using type = fmt::Debug<T>;
};
template <typename T>
struct TraitImpl<Trait::LowerHex, T> {
  using type = fmt::LowerHex<T>;
};
template <typename T>
struct TraitImpl<Trait::UpperHex, T> {
  using type = fmt::UpperHex<T>;
};
template <typename T>
struct TraitImpl<Trait::Octal, T> {
  using type = fmt::Octal<T>;
};
template <typename T>
struct TraitImpl<Trait::Binary, T> {
  using type = fmt::Binary<T>;
};
template <typename T>
struct TraitImpl<Trait::LowerExp, T> {
  using type = fmt::LowerExp<T>;
};
template <typename T>
struct TraitImpl<Trait::UpperExp, T> {
  using type = fmt::UpperExp<T>;
};
template <typename T>
struct TraitImpl<Trait::Pointer, T> {
  using type = fmt::Pointer<T>;
};

template <typename Impl, typename T>
Result erased(const void* p, Formatter& f) {
  return Impl::fmt(*static_cast<const T*>(p), f);
}

template <usize I, typename T0, typename... R>
ORVA_INLINE constexpr const auto& pick(const T0& a, const R&... r) {
  if constexpr (I == 0)
    return a;
  else
    return pick<I - 1>(r...);
}

// Counts beyond the 16-bit field saturate rather than wrap.
template <typename T>
ORVA_INLINE usize count_of(const T& v) {
  static_assert(std::is_integral_v<T>, "a width or precision argument must be an integer");
  if constexpr (std::is_signed_v<T>)
    if (v < 0) return 0;
  return static_cast<unsigned long long>(v) > 65535 ? 65535 : static_cast<usize>(v);
}

template <Entry E, typename... A>
ORVA_INLINE rt::Argument make_entry(const A&... a) {
  const auto& v = pick<E.arg>(a...);
  using T = std::remove_cvref_t<decltype(v)>;
  if constexpr (E.trait == Trait::Count) {
    return rt::Argument::from_count(count_of(v));
  } else {
    return rt::Argument::from_fn(static_cast<const void*>(&v),
                                 &erased<typename TraitImpl<E.trait, T>::type, T>);
  }
}

template <Literal S, usize... I, typename... A>
ORVA_INLINE ArgStore<sizeof...(I)> build(std::index_sequence<I...>, const A&... a) {
  constexpr const auto& c = COMPILED<S, sizeof...(A)>;
  return ArgStore<sizeof...(I)>{{make_entry<c.entries[I]>(a...)...},
                                TEMPLATE_BYTES<S, sizeof...(A)>.b};
}

}  // namespace orva::fmt::request

namespace orva::fmt {

namespace request {
template <typename T0, typename...>
struct First {
  using type = std::remove_cvref_t<T0>;
};

template <Literal S, typename... A>
constexpr bool is_bare_int() {
  if constexpr (sizeof...(A) != 1) {
    return false;
  } else {
    using T = typename First<A...>::type;
    constexpr const auto& c = COMPILED<S, 1>;
    return BARE_INT<T> && c.nentries == 1 && c.entries[0].trait == Trait::Display &&
           c.nbytes == 2 && c.bytes[0] == rt::PLACEHOLDER && c.bytes[1] == rt::TEMPLATE_END;
  }
}
// One integer in a placeholder with options known here: Display or either
// hexadecimal case, with any fill, alignment, sign, '#', '0' and a literal
// width (no precision, no counts from arguments), and nothing else in the
// request. The padded text must fit a small buffer.
struct IntPlaceholder {
  bool ok = false;
  u32 flags = 0;
  u16 width = 0;
};

template <Literal S>
constexpr IntPlaceholder int_placeholder() {
  constexpr const auto& c = COMPILED<S, 1>;
  IntPlaceholder r;
  if (c.nentries != 1 || c.nbytes < 2) return r;
  const u8 head = c.bytes[0];
  if (head < 0x81 || (head & (rt::HAS_PRECISION | rt::WIDTH_FROM_ARG | rt::PRECISION_FROM_ARG)))
    return r;
  usize i = 1;
  r.flags = FormattingOptions::DEFAULT_FLAGS;
  if (head & rt::HAS_OPTIONS) {
    r.flags = u32{c.bytes[i]} | u32{c.bytes[i + 1]} << 8 | u32{c.bytes[i + 2]} << 16 |
              u32{c.bytes[i + 3]} << 24;
    i += 4;
  }
  if (head & rt::HAS_WIDTH) {
    r.width = static_cast<u16>(c.bytes[i] | c.bytes[i + 1] << 8);
    i += 2;
  }
  if (head & rt::HAS_INDEX) {
    if (c.bytes[i] != 0 || c.bytes[i + 1] != 0) return r;
    i += 2;
  }
  if (i + 1 != c.nbytes || c.bytes[i] != rt::TEMPLATE_END) return r;
  // Debug-hex flags only matter to Debug; the fill needs its encoding.
  const u32 fill = r.flags & FormattingOptions::FILL_MASK;
  const usize fill_len = fill < 0x80 ? 1 : fill < 0x800 ? 2 : fill < 0x10000 ? 3 : 4;
  r.ok = usize{r.width} * fill_len <= 64;
  return r;
}

template <typename T, Trait K, u32 FLAGS, u16 WIDTH>
struct PaddedIntStore : ArgStore<1> {};

template <Literal S, typename... A>
constexpr bool is_padded_int() {
  if constexpr (sizeof...(A) != 1) {
    return false;
  } else {
    using T = typename First<A...>::type;
    constexpr const auto& c = COMPILED<S, 1>;
    if constexpr (!BARE_INT<T> || c.nentries != 1) {
      return false;
    } else {
      constexpr Trait k = c.entries[0].trait;
      return (k == Trait::Display || k == Trait::LowerHex || k == Trait::UpperHex) &&
             int_placeholder<S>().ok;
    }
  }
}

}  // namespace request

template <request::Literal S, typename... A>
ORVA_INLINE auto format_args(const A&... a) {
  constexpr const auto& c = request::COMPILED<S, sizeof...(A)>;
  if constexpr (!c.has_placeholders) {
    return request::TextRequest{
        Arguments::from_str(Str(request::PLAIN_TEXT<S, sizeof...(A)>.s, c.ntext))};
  } else if constexpr (request::is_bare_int<S, A...>()) {
    return request::BareIntStore<typename request::First<A...>::type>{
        request::build<S>(std::make_index_sequence<1>{}, a...)};
  } else if constexpr (request::is_padded_int<S, A...>()) {
    constexpr request::IntPlaceholder p = request::int_placeholder<S>();
    return request::PaddedIntStore<typename request::First<A...>::type, c.entries[0].trait, p.flags,
                                   p.width>{request::build<S>(std::make_index_sequence<1>{}, a...)};
  } else {
    return request::build<S>(std::make_index_sequence<c.nentries>{}, a...);
  }
}

// "{}" of one integer, written here as Display would write it without width,
// sign or alternate form: the decimal digits, after a '-' when negative, in
// one piece.
template <typename T>
ORVA_INLINE Result write(Write out, const request::BareIntStore<T>& r) {
  using U = std::make_unsigned_t<T>;
  const T v = *static_cast<const T*>(r.args[0].value);
  U m = static_cast<U>(v);
  bool negative = false;
  if constexpr (std::is_signed_v<T>) {
    negative = v < 0;
    if (negative) m = static_cast<U>(U{0} - m);
  }
  char buf[21];
  char* end = buf + sizeof buf;
  char* start = digits::write_backwards(m, end);
  if (negative) *--start = '-';
  return out.write_str(Str(start, static_cast<usize>(end - start)));
}

// One integer placeholder with options, written here as Formatter::
// pad_integral writes what Display or LowerHex/UpperHex hand it: sign,
// '0x' in the alternate form, the digits, and fill or sign-aware zeros up to
// the width, assembled and handed over in one piece.
template <typename T, request::Trait K, u32 FLAGS, u16 WIDTH>
ORVA_INLINE Result write(Write out, const request::PaddedIntStore<T, K, FLAGS, WIDTH>& r) {
  using Opts = FormattingOptions;
  using U = std::make_unsigned_t<T>;
  const T v = *static_cast<const T*>(r.args[0].value);
  char digit_buf[24];
  Str digits;
  bool non_negative = true;
  if constexpr (K == request::Trait::Display) {
    U m = static_cast<U>(v);
    if constexpr (std::is_signed_v<T>) {
      non_negative = v >= 0;
      if (!non_negative) m = static_cast<U>(U{0} - m);
    }
    char* end = digit_buf + sizeof digit_buf;
    char* start = digits::write_backwards(m, end);
    digits = Str(start, static_cast<usize>(end - start));
  } else {
    digits = digits::hex_digits<K == request::Trait::UpperHex>(
        static_cast<u64>(static_cast<U>(v)), *reinterpret_cast<char(*)[16]>(digit_buf));
  }
  const char sign = !non_negative ? '-' : (FLAGS & Opts::SIGN_PLUS) ? '+' : 0;
  constexpr bool ALT = (FLAGS & Opts::ALTERNATE) != 0 && K != request::Trait::Display;
  const usize total = digits.len + (sign != 0 ? 1 : 0) + (ALT ? 2 : 0);
  const usize pad = WIDTH > total ? WIDTH - total : 0;
  constexpr u32 FILL = FLAGS & Opts::FILL_MASK;
  constexpr u32 ALIGN = (FLAGS >> Opts::ALIGN_SHIFT) & 3;
  char fill_bytes[4];
  const usize fill_len = char_::encode_utf8_raw_unchecked(FILL, reinterpret_cast<u8*>(fill_bytes));
  usize before = 0, zeros = 0;
  if constexpr ((FLAGS & Opts::SIGN_AWARE_ZERO_PAD) != 0)
    zeros = pad;
  else
    before = ALIGN == 0 ? 0 : ALIGN == 2 ? pad / 2 : pad;
  const usize after = (FLAGS & Opts::SIGN_AWARE_ZERO_PAD) != 0 ? 0 : pad - before;
  char buf[64 + 24 + 4];
  char* p = buf;
  for (usize i = 0; i < before; ++i, p += fill_len) __builtin_memcpy(p, fill_bytes, 4);
  if (sign != 0) *p++ = sign;
  if constexpr (ALT) {
    *p++ = '0';
    *p++ = 'x';
  }
  for (usize i = 0; i < zeros; ++i) *p++ = '0';
  __builtin_memcpy(p, digits.ptr, digits.len);
  p += digits.len;
  for (usize i = 0; i < after; ++i, p += fill_len) __builtin_memcpy(p, fill_bytes, 4);
  return out.write_str(Str(buf, static_cast<usize>(p - buf)));
}

}  // namespace orva::fmt

#define ORVA_FORMAT_ARGS(S, ...) ::orva::fmt::format_args<S>(__VA_ARGS__)
