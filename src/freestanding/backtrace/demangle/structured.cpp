// The structured scheme: "_J" (or "J", "__J") and one path, optionally
// followed by the path of the instantiating package. The printer parses and
// writes in one pass; without a sink it only validates, and then does not
// follow back-references, so validation stays linear in the input.
//
// After the first error the printer writes its marker and stops parsing;
// every element it is asked for after that comes out as "?".
#include <orva/backtrace/demangle.hpp>
#include <orva/char/escape.hpp>
#include <orva/fmt/builders.hpp>

#include "punycode.hpp"
#include "scheme.hpp"

namespace orva::backtrace::demangle::detail {

namespace {

// What a parse step reports. The printer turns the two failures into different markers, so they
// must be kept apart up to Printer::fail.
enum class Status : u8 { Ok, Invalid, TooDeep };

bool is_upper(u8 c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(u8 c) { return c >= 'a' && c <= 'z'; }
bool is_digit(u8 c) { return c >= '0' && c <= '9'; }

// The name of a basic-type letter, or an empty text.
Str basic_type(u8 tag) {
  // No upper-case letter is listed. print_type relies on the empty result to tell composite types
  // and paths from the basic ones.
  switch (tag) {
    case 'a':
      return "i8";
    case 'b':
      return "bool";
    case 'c':
      return "char";
    case 'd':
      return "f64";
    case 'e':
      return "str";
    case 'f':
      return "f32";
    case 'h':
      return "u8";
    case 'i':
      return "isize";
    case 'j':
      return "usize";
    case 'l':
      return "i32";
    case 'm':
      return "u32";
    case 'n':
      return "i128";
    case 'o':
      return "u128";
    case 'p':
      return "_";
    case 's':
      return "i16";
    case 't':
      return "u16";
    case 'u':
      return "()";
    case 'v':
      return "...";
    case 'x':
      return "i64";
    case 'y':
      return "u64";
    case 'z':
      return "!";
    default:
      return Str();
  }
}

// One parsed identifier; its texts are slices of the symbol. The disambiguator is 0 when none was
// written.
struct Ident {
  u64 disambiguator;
  Str raw;       // the identifier bytes as written
  Str ascii;     // punycode: the basic part; otherwise the whole text
  Str punycode;  // punycode: the encoded part
  bool is_punycode;
};

// The value of lower-case hex nibbles if it fits 64 bits.
bool nibbles_value(Str nibbles, u64& v) {
  // Leading zeros do not count towards the limit of 16 nibbles, which is 64 bits. An empty text
  // gives 0. The digits must already have passed Parser::hex_nibbles, as no check is made here.
  usize start = 0;
  while (start < nibbles.len && nibbles[start] == '0') ++start;
  if (nibbles.len - start > 16) return false;
  v = 0;
  for (usize i = start; i < nibbles.len; ++i) {
    char c = nibbles[i];
    v = (v << 4) | static_cast<u64>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return true;
}

u8 nibble(char c) { return static_cast<u8>(c <= '9' ? c - '0' : c - 'a' + 10); }

// Strict UTF-8 decoding of the bytes spelled by pairs of nibbles.
struct HexUtf8 {
  // Must hold an even number of valid nibbles; print_const_str_literal sees to that before it
  // decodes.
  Str nibbles;
  // Counts bytes, not nibbles.
  usize pos = 0;

  u8 byte_at(usize i) const {
    return static_cast<u8>((nibble(nibbles[2 * i]) << 4) | nibble(nibbles[2 * i + 1]));
  }
  usize bytes() const { return nibbles.len / 2; }
  // 1: a character; 0: the end; -1: malformed.
  int next(char32_t& out) {
    if (pos == bytes()) return 0;
    u8 b0 = byte_at(pos);
    usize n;
    u32 c;
    // The smallest value that needs this many bytes; anything below it is an overlong encoding and
    // is refused.
    u32 min;
    if (b0 < 0x80) {
      out = b0;
      ++pos;
      return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      // `n` is the number of continuation bytes. For "c3a9" the first byte leaves 3, and the
      // second makes it (3 << 6) | 0x29 = 0xE9, "é".
      n = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 3, c = b0 & 0x07, min = 0x10000;
    } else {
      return -1;
    }
    // A sequence cut off by the end of the text is malformed, not an end.
    if (bytes() - pos - 1 < n) return -1;
    for (usize k = 1; k <= n; ++k) {
      u8 b = byte_at(pos + k);
      if ((b & 0xC0) != 0x80) return -1;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    pos += n + 1;
    out = static_cast<char32_t>(c);
    return 1;
  }
};

// A cursor over the symbol text. It is a plain value: a back-reference is followed by swapping in
// another Parser and putting the old one back, which restores position and depth together.
struct Parser {
  Str sym;
  usize next;
  u32 depth;

  bool at_end() const { return next >= sym.len; }
  // Requires that the end has not been reached; callers test at_end() first.
  u8 peek() const { return static_cast<u8>(sym[next]); }
  bool eat(u8 c) {
    if (!at_end() && peek() == c) {
      ++next;
      return true;
    }
    return false;
  }
  Status next_byte(u8& c) {
    if (at_end()) return Status::Invalid;
    c = static_cast<u8>(sym[next++]);
    return Status::Ok;
  }
  Status push_depth() {
    // The level is counted even when the limit is hit. That does no harm, since the printer stops
    // parsing and no longer pops after a failure.
    ++depth;
    return depth >= DEMANGLE_NESTING_LIMIT ? Status::TooDeep : Status::Ok;
  }
  void pop_depth() { --depth; }

  // Reads up to and including the closing "_" and returns what precedes it. An empty run is
  // accepted, and nibbles_value takes it as 0.
  Status hex_nibbles(Str& out) {
    usize start = next;
    while (true) {
      u8 c;
      if (next_byte(c) != Status::Ok) return Status::Invalid;
      if (c == '_') break;
      if (!(is_digit(c) || (c >= 'a' && c <= 'f'))) return Status::Invalid;
    }
    out = sym.sub(start, next - 1);
    return Status::Ok;
  }

  // Base 62 with the digits 0-9, a-z, A-Z, closed by "_". The bare "_" is 0 and every written
  // number is one higher than its digits say: "0_" is 1, "Z_" is 62, "10_" is 63.
  Status integer_62(u64& v) {
    if (eat('_')) {
      v = 0;
      return Status::Ok;
    }
    u64 x = 0;
    while (!eat('_')) {
      u8 c;
      if (next_byte(c) != Status::Ok) return Status::Invalid;
      u64 d;
      if (is_digit(c)) {
        d = c - '0';
      } else if (is_lower(c)) {
        d = 10 + (c - 'a');
      } else if (is_upper(c)) {
        d = 36 + (c - 'A');
      } else {
        return Status::Invalid;
      }
      if (__builtin_mul_overflow(x, u64{62}, &x) || __builtin_add_overflow(x, d, &x))
        return Status::Invalid;
    }
    if (__builtin_add_overflow(x, u64{1}, &v)) return Status::Invalid;
    return Status::Ok;
  }

  // An optional tagged number: 0 when the tag is absent, else the number + 1.
  Status opt_integer_62(u8 tag, u64& v) {
    // The extra 1 keeps an absent tag apart from a written zero: nothing gives 0, "s_" gives 1,
    // "s0_" gives 2.
    if (!eat(tag)) {
      v = 0;
      return Status::Ok;
    }
    u64 x;
    if (integer_62(x) != Status::Ok) return Status::Invalid;
    if (__builtin_add_overflow(x, u64{1}, &v)) return Status::Invalid;
    return Status::Ok;
  }

  Status disambiguator(u64& v) { return opt_integer_62('s', v); }

  // Called after the 'B'; the target must lie before the back-reference.
  Status backref(Parser& target) {
    // The position of the 'B' itself, which has already been consumed.
    usize s_start = next - 1;
    u64 i;
    if (integer_62(i) != Status::Ok) return Status::Invalid;
    if (i >= s_start) return Status::Invalid;
    // The depth is carried over on purpose. Reading on from an earlier position can arrive at this
    // same back-reference again, and only the growing depth ends such a cycle.
    target = Parser{sym, static_cast<usize>(i), depth};
    return Status::Ok;
  }

  // Reads an optional disambiguator, an optional 'u' for punycode, a decimal length, an optional
  // "_" and then that many bytes.
  Status ident(Ident& id) {
    if (disambiguator(id.disambiguator) != Status::Ok) return Status::Invalid;
    id.is_punycode = eat('u');
    if (at_end() || !is_digit(peek())) return Status::Invalid;
    usize len = static_cast<usize>(sym[next++] - '0');
    // A leading 0 is the complete length; digits after it belong to whatever follows the empty
    // identifier.
    if (len != 0) {
      while (!at_end() && is_digit(peek())) {
        usize d = static_cast<usize>(sym[next++] - '0');
        if (__builtin_mul_overflow(len, usize{10}, &len) || __builtin_add_overflow(len, d, &len))
          return Status::Invalid;
      }
    }
    // The separator is needed when the bytes themselves start with a digit or "_": "4_0abc" is the
    // identifier "0abc", while "40abc" would announce 40 bytes.
    eat('_');
    if (len > sym.len - next) return Status::Invalid;
    id.raw = sym.sub(next, next + len);
    next += len;
    id.ascii = id.raw;
    id.punycode = Str();
    if (id.is_punycode) {
      // Looks for the last "_". "bcher_kva" splits into "bcher" and "kva"; without any "_" the
      // whole text is the encoded part.
      usize cut = id.raw.len;
      while (cut > 0 && id.raw[cut - 1] != '_') --cut;
      if (cut == 0) {
        id.ascii = Str();
        id.punycode = id.raw;
      } else {
        id.ascii = id.raw.sub(0, cut - 1);
        id.punycode = id.raw.sub(cut, id.raw.len);
      }
    }
    return Status::Ok;
  }
};

// Passes on a failing sink. Syntax errors do not travel this way: they live in ok_, and the
// printing method still returns success.
#define ORVA_TRY(expr)                           \
  do {                                           \
    if ((expr).is_err()) return fmt::RESULT_ERR; \
  } while (0)

// Parses through the printer: in the error state prints "?" and returns;
// on a new error prints its marker, enters the error state and returns.
#define ORVA_PARSE(call)                                         \
  do {                                                           \
    if (!ok_) return print("?");                                 \
    Status parse_status_ = (call);                               \
    if (parse_status_ != Status::Ok) return fail(parse_status_); \
  } while (0)

// Recursive descent over the grammar, with one print_ method per construct, used both to validate
// (no sink) and to display. A result reports only the sink's state, and ok_ reports the syntax.
// After a syntax error callers therefore carry on and still write their closing brackets, while no
// more input is read.
class Printer {
 public:
  Printer(Str inner, fmt::Formatter* out)
      : parser_{inner, 0, 0}, ok_(true), out_(out), bound_lifetimes_(0) {}

  bool ok() const { return ok_; }
  // Lets validate_path start at any position and read back where the path ended.
  Parser& parser() { return parser_; }

  // `in_value` says that the path stands in an expression, where generic arguments need a "::" in
  // front: "foo::<u8>" rather than "foo<u8>".
  fmt::Result print_path(bool in_value) {
    ORVA_PARSE(parser_.push_depth());
    u8 tag;
    ORVA_PARSE(parser_.next_byte(tag));
    switch (tag) {
      case 'C': {
        Ident name;
        ORVA_PARSE(parser_.ident(name));
        ORVA_TRY(print_ident(name));
        // The disambiguator is shown only outside alternate mode: "Cs_3foo" prints "foo[1]", or
        // "foo" in alternate mode.
        if (out_ && !out_->alternate() && name.disambiguator != 0) {
          ORVA_TRY(print("["));
          ORVA_TRY(print_hex(name.disambiguator));
          ORVA_TRY(print("]"));
        }
        break;
      }
      case 'N': {
        u8 ns;
        ORVA_PARSE(parser_.next_byte(ns));
        // The letter's case selects the form below: lower case gives a plain "::name", upper case
        // a braced entry with its number.
        if (!is_upper(ns) && !is_lower(ns)) return invalid();
        // The enclosing path comes before the name in the text, so it can be printed straight
        // away. "NvC3foo3bar" prints "foo::bar", and "NCNvC3foo4main0" prints
        // "foo::main::{closure#0}".
        ORVA_TRY(print_path(in_value));
        Ident name;
        ORVA_PARSE(parser_.ident(name));
        if (is_upper(ns)) {
          ORVA_TRY(print("::{"));
          if (ns == 'C') {
            ORVA_TRY(print("closure"));
          } else if (ns == 'S') {
            ORVA_TRY(print("shim"));
          } else {
            const char c = static_cast<char>(ns);
            ORVA_TRY(print(Str(&c, 1)));
          }
          if (name.raw.len != 0) {
            ORVA_TRY(print(":"));
            ORVA_TRY(print_ident(name));
          }
          ORVA_TRY(print("#"));
          ORVA_TRY(print_decimal(name.disambiguator));
          ORVA_TRY(print("}"));
        } else if (name.raw.len != 0) {
          ORVA_TRY(print("::"));
          ORVA_TRY(print_ident(name));
        }
        break;
      }
      case 'M':
      case 'X':
      case 'Y': {
        if (tag != 'Y') {
          u64 dis;
          ORVA_PARSE(parser_.disambiguator(dis));
          // The impl path only disambiguates; it is parsed, never shown.
          fmt::Formatter* saved = out_;
          out_ = nullptr;
          fmt::Result r = print_path(false);
          // The sink has to be back before the result is looked at, or everything after the impl
          // path would stay silent.
          out_ = saved;
          ORVA_TRY(r);
        }
        ORVA_TRY(print("<"));
        ORVA_TRY(print_type());
        // 'M' has only a type and prints "<T>"; the other two go on with a trait and print "<T as
        // Trait>".
        if (tag != 'M') {
          ORVA_TRY(print(" as "));
          ORVA_TRY(print_path(false));
        }
        ORVA_TRY(print(">"));
        break;
      }
      case 'I': {
        ORVA_TRY(print_path(in_value));
        if (in_value) ORVA_TRY(print("::"));
        ORVA_TRY(print("<"));
        ORVA_TRY(print_sep_list([this] { return print_generic_arg(); }, ", "));
        ORVA_TRY(print(">"));
        break;
      }
      case 'B':
        ORVA_TRY(print_backref([this, in_value] { return print_path(in_value); }));
        break;
      default:
        return invalid();
    }
    pop_depth();
    return fmt::RESULT_OK;
  }

 private:
  // The null check here is what allows the same methods to run as a validator.
  fmt::Result print(Str s) {
    if (out_ == nullptr) return fmt::RESULT_OK;
    return out_->write_str(s);
  }

  fmt::Result print_decimal(u64 v) {
    if (out_ == nullptr) return fmt::RESULT_OK;
    return write_decimal(*out_, v);
  }

  fmt::Result print_hex(u64 v) {
    // Sixteen digits hold any 64-bit value. The buffer is filled from its end, and the do loop
    // makes sure that 0 still prints one digit.
    char buf[16];
    usize i = sizeof buf;
    do {
      u8 d = static_cast<u8>(v & 15);
      buf[--i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      v >>= 4;
    } while (v != 0);
    return print(Str(buf + i, sizeof buf - i));
  }

  // Called for the first error only. Clearing ok_ is final: nothing sets it again, so all later
  // parse steps print "?".
  fmt::Result fail(Status s) {
    ok_ = false;
    return print(s == Status::TooDeep ? Str("{recursion limit reached}") : Str("{invalid syntax}"));
  }

  fmt::Result invalid() {
    // Reached in the error state too, when eat() refused because of an earlier error; the marker
    // must not be repeated then.
    if (!ok_) return print("?");
    return fail(Status::Invalid);
  }

  // Always false in the error state, so loops and optional parts driven by it do not touch the
  // input any more.
  bool eat(u8 c) { return ok_ && parser_.eat(c); }

  void pop_depth() {
    // After an error the depth may be out of step with the calls that are still returning, and
    // nobody reads it again.
    if (ok_) parser_.pop_depth();
  }

  fmt::Result print_ident(const Ident& id) {
    // Validation leaves before decoding, so undecodable punycode does not disqualify a name. It is
    // displayed raw, as "punycode{...}".
    if (out_ == nullptr) return fmt::RESULT_OK;
    if (!id.is_punycode) return print(id.ascii);
    char32_t chars[PUNYCODE_MAX_CHARS];
    usize n;
    if (!punycode_decode(id.ascii, id.punycode, chars, n)) {
      ORVA_TRY(print("punycode{"));
      ORVA_TRY(print(id.raw));
      return print("}");
    }
    for (usize i = 0; i < n; ++i) ORVA_TRY(out_->write_char(chars[i]));
    return fmt::RESULT_OK;
  }

  template <typename F>
  fmt::Result print_sep_list(F f, Str sep, usize* count = nullptr) {
    usize i = 0;
    // Ends at the closing 'E' or at the first error. If the 'E' is missing, the next element fails
    // at the end of the input, which ends the loop as well.
    while (ok_ && !parser_.eat('E')) {
      if (i > 0) ORVA_TRY(print(sep));
      ORVA_TRY(f());
      ++i;
    }
    if (count) *count = i;
    return fmt::RESULT_OK;
  }

  // Prints what an earlier position holds, then continues after the
  // back-reference. Validation checks only that the target lies before it.
  template <typename F>
  fmt::Result print_backref(F f) {
    Parser target;
    ORVA_PARSE(parser_.backref(target));
    if (out_ == nullptr) return fmt::RESULT_OK;
    // The parser already stands behind the back-reference here, so this is where parsing resumes.
    Parser saved = parser_;
    parser_ = target;
    fmt::Result r = f();
    // Restores position and depth but not ok_: an error inside the target still stops everything
    // that follows.
    parser_ = saved;
    return r;
  }

  fmt::Result print_lifetime_from_depth(u64 depth) {
    ORVA_TRY(print("'"));
    // Depth 0 prints 'a, 25 prints 'z, and 26 prints '_26.
    if (depth < 26) {
      const char c = static_cast<char>('a' + depth);
      return print(Str(&c, 1));
    }
    ORVA_TRY(print("_"));
    return print_decimal(depth);
  }

  fmt::Result print_lifetime_from_index(u64 lt) {
    if (lt == 0) return print("'_");
    // Indices count outwards from the innermost bound lifetime, and 0 is an unnamed one. With two
    // bound, index 1 is 'b and index 2 is 'a. A larger index names nothing, and the subtraction
    // below would wrap.
    if (lt > bound_lifetimes_) {
      ORVA_TRY(print("'"));
      return invalid();
    }
    return print_lifetime_from_depth(bound_lifetimes_ - lt);
  }

  template <typename F>
  fmt::Result in_binder(F f) {
    u64 bound;
    // "G_" binds one lifetime and "G0_" two; without the tag nothing is bound and no "for<"
    // appears.
    ORVA_PARSE(parser_.opt_integer_62('G', bound));
    if (bound > 0) {
      if (out_ != nullptr) {
        ORVA_TRY(print("for<"));
        for (u64 i = 0; i < bound; ++i) {
          if (i > 0) ORVA_TRY(print(", "));
          // Raised one at a time so that each name is derived from its own depth.
          ++bound_lifetimes_;
          ORVA_TRY(print_lifetime_from_depth(bound_lifetimes_ - 1));
        }
        ORVA_TRY(print("> "));
      } else if (__builtin_add_overflow(bound_lifetimes_, bound, &bound_lifetimes_)) {
        return invalid();
      }
    }
    fmt::Result r = f();
    // The names go out of scope with the binder, so lifetimes behind it are numbered by the
    // enclosing binders again.
    bound_lifetimes_ -= bound;
    return r;
  }

  // An argument is a lifetime ('L'), a constant ('K') or, without either tag, a type. The constant
  // is printed as a type argument, so composite ones get braces.
  fmt::Result print_generic_arg() {
    if (eat('L')) {
      u64 lt;
      ORVA_PARSE(parser_.integer_62(lt));
      return print_lifetime_from_index(lt);
    }
    if (eat('K')) return print_const(false);
    return print_type();
  }

  fmt::Result print_type() {
    u8 tag;
    ORVA_PARSE(parser_.next_byte(tag));
    Str basic = basic_type(tag);
    // Basic types are leaves and return before the nesting is counted, so there is no level to
    // pop.
    if (basic.len != 0) return print(basic);
    ORVA_PARSE(parser_.push_depth());
    switch (tag) {
      case 'R':
      case 'Q': {
        ORVA_TRY(print("&"));
        if (eat('L')) {
          u64 lt;
          ORVA_PARSE(parser_.integer_62(lt));
          // Index 0 is left out entirely: "Re" prints "&str", not "&'_ str".
          if (lt != 0) {
            ORVA_TRY(print_lifetime_from_index(lt));
            ORVA_TRY(print(" "));
          }
        }
        if (tag != 'R') ORVA_TRY(print("mut "));
        ORVA_TRY(print_type());
        break;
      }
      case 'P':
        ORVA_TRY(print("*const "));
        ORVA_TRY(print_type());
        break;
      case 'O':
        ORVA_TRY(print("*mut "));
        ORVA_TRY(print_type());
        break;
      case 'A':
        ORVA_TRY(print("["));
        ORVA_TRY(print_type());
        ORVA_TRY(print("; "));
        // The length stands in expression position and needs no braces. "Ahj4_" prints "[u8;
        // 4usize]", or "[u8; 4]" in alternate mode.
        ORVA_TRY(print_const(true));
        ORVA_TRY(print("]"));
        break;
      case 'S':
        ORVA_TRY(print("["));
        ORVA_TRY(print_type());
        ORVA_TRY(print("]"));
        break;
      case 'T': {
        ORVA_TRY(print("("));
        usize count;
        ORVA_TRY(print_sep_list([this] { return print_type(); }, ", ", &count));
        // A tuple of one keeps its comma, "(u8,)", to differ from a parenthesised type.
        if (count == 1) ORVA_TRY(print(","));
        ORVA_TRY(print(")"));
        break;
      }
      case 'F':
        ORVA_TRY(in_binder([this] { return print_fn_sig(); }));
        break;
      case 'D': {
        ORVA_TRY(print("dyn "));
        ORVA_TRY(in_binder(
            [this] { return print_sep_list([this] { return print_dyn_trait(); }, " + "); }));
        // The lifetime is mandatory, even if it is the unnamed 0 that prints nothing. It is read
        // after in_binder has returned, so it cannot refer to the lifetimes bound there.
        if (!eat('L')) return invalid();
        u64 lt;
        ORVA_PARSE(parser_.integer_62(lt));
        if (lt != 0) {
          ORVA_TRY(print(" + "));
          ORVA_TRY(print_lifetime_from_index(lt));
        }
        break;
      }
      case 'W':
        // The base type comes first, then the pattern: "WmRm1_m9_" prints "u32 is 1..=9" in
        // alternate mode.
        ORVA_TRY(print_type());
        ORVA_TRY(print(" is "));
        ORVA_TRY(print_pat());
        break;
      case 'B':
        ORVA_TRY(print_backref([this] { return print_type(); }));
        break;
      default:
        // The letter may be the tag of a path, which print_path wants to read itself, so it is
        // given back. A letter that is no path tag either is refused there.
        --parser_.next;
        ORVA_TRY(print_path(false));
        break;
    }
    pop_depth();
    return fmt::RESULT_OK;
  }

  fmt::Result print_fn_sig() {
    // The qualifiers are parsed before anything is printed, in their fixed order: 'U', then 'K'
    // with the ABI.
    const bool is_unsafe = eat('U');
    bool has_abi = false;
    bool abi_c = false;
    Ident abi{};
    if (eat('K')) {
      has_abi = true;
      if (eat('C')) {
        abi_c = true;
      } else {
        ORVA_PARSE(parser_.ident(abi));
        // The ABI is printed from its raw bytes, which would be meaningless for an encoded name.
        if (abi.is_punycode) return invalid();
      }
    }
    if (is_unsafe) ORVA_TRY(print("unsafe "));
    if (has_abi) {
      ORVA_TRY(print("extern \""));
      if (abi_c) {
        ORVA_TRY(print("C"));
      } else {
        // ABI names use "-" where identifiers can only hold "_".
        Str rest = abi.raw;
        // Writes the pieces between underscores joined by "-": "K8C_unwind" gives extern
        // "C-unwind".
        while (true) {
          usize cut = 0;
          while (cut < rest.len && rest[cut] != '_') ++cut;
          ORVA_TRY(print(rest.sub(0, cut)));
          if (cut == rest.len) break;
          ORVA_TRY(print("-"));
          rest = rest.sub(cut + 1, rest.len);
        }
      }
      ORVA_TRY(print("\" "));
    }
    ORVA_TRY(print("fn("));
    ORVA_TRY(print_sep_list([this] { return print_type(); }, ", "));
    ORVA_TRY(print(")"));
    // A unit return type is left out: "FhEu" prints "fn(u8)", while "FhEb" prints "fn(u8) ->
    // bool".
    if (!eat('u')) {
      ORVA_TRY(print(" -> "));
      ORVA_TRY(print_type());
    }
    return fmt::RESULT_OK;
  }

  // A trait path whose generic-argument list may stay open for associated
  // type bindings: `open` tells whether it did, `args` how many arguments
  // are already inside it.
  fmt::Result print_path_maybe_open_generics(bool& open, usize& args) {
    open = false;
    args = 0;
    if (eat('B')) {
      // A chain of back-references recurses here without passing through a
      // path, so it counts towards the nesting itself.
      ORVA_PARSE(parser_.push_depth());
      // `open` and `args` are filled in by the call on the target, so the caller can continue a
      // list that was written elsewhere in the symbol.
      ORVA_TRY(print_backref(
          [this, &open, &args] { return print_path_maybe_open_generics(open, args); }));
      pop_depth();
      return fmt::RESULT_OK;
    }
    if (eat('I')) {
      ORVA_TRY(print_path(false));
      ORVA_TRY(print("<"));
      // The ">" is deliberately not written here; print_dyn_trait closes the list after the
      // bindings.
      open = true;
      return print_sep_list([this] { return print_generic_arg(); }, ", ", &args);
    }
    return print_path(false);
  }

  fmt::Result print_dyn_trait() {
    bool open;
    usize args;
    ORVA_TRY(print_path_maybe_open_generics(open, args));
    // Each 'p' adds a binding "Name = Type" to the list. It opens the list if the path had no
    // arguments, and needs a comma if something is already inside.
    while (eat('p')) {
      if (!open) ORVA_TRY(print("<"));
      if (args != 0) ORVA_TRY(print(", "));
      open = true;
      ++args;
      Ident name;
      ORVA_PARSE(parser_.ident(name));
      ORVA_TRY(print_ident(name));
      ORVA_TRY(print(" = "));
      ORVA_TRY(print_type());
    }
    if (open) ORVA_TRY(print(">"));
    return fmt::RESULT_OK;
  }

  fmt::Result print_pat() {
    u8 tag;
    ORVA_PARSE(parser_.next_byte(tag));
    switch (tag) {
      case 'R':
        ORVA_TRY(print_const(false));
        ORVA_TRY(print("..="));
        return print_const(false);
      // Alternatives up to the closing 'E'; at least one is required.
      case 'O': {
        ORVA_PARSE(parser_.push_depth());
        ORVA_TRY(print_pat());
        while (!eat('E')) {
          // In the error state eat() cannot find the 'E', so without this exit the loop would not
          // end.
          if (!ok_) return invalid();
          ORVA_TRY(print(" | "));
          ORVA_TRY(print_pat());
        }
        pop_depth();
        return fmt::RESULT_OK;
      }
      case 'N':
        return print("!null");
      default:
        return invalid();
    }
  }

  fmt::Result print_const_uint(u8 ty) {
    Str nibbles;
    ORVA_PARSE(parser_.hex_nibbles(nibbles));
    u64 v;
    // Values beyond 64 bits are not converted; their digits are shown as written behind "0x".
    if (nibbles_value(nibbles, v)) {
      ORVA_TRY(print_decimal(v));
    } else {
      ORVA_TRY(print("0x"));
      ORVA_TRY(print(nibbles));
    }
    if (out_ && !out_->alternate()) ORVA_TRY(print(basic_type(ty)));
    return fmt::RESULT_OK;
  }

  fmt::Result print_escaped(char32_t c, bool in_string) {
    if (out_ == nullptr) return fmt::RESULT_OK;
    // Inside double quotes a single quote stands for itself, and inside
    // single quotes a double quote does.
    char_::EscapeDebugExtArgs args{true, !in_string, in_string};
    char_::EscapeDebug e = char_::escape_debug_ext(c, args);
    return fmt::Display<char_::EscapeDebug>::fmt(e, *out_);
  }

  fmt::Result print_const_str_literal() {
    Str nibbles;
    ORVA_PARSE(parser_.hex_nibbles(nibbles));
    if (nibbles.len % 2 != 0) return invalid();
    // The whole text is checked before the opening quote is written, so malformed bytes yield the
    // error marker alone and not half a literal. The second pass can then treat any result but 1
    // as the end.
    HexUtf8 check{nibbles};
    char32_t c;
    int r;
    while ((r = check.next(c)) == 1) {
    }
    if (r < 0) return invalid();
    ORVA_TRY(print("\""));
    HexUtf8 chars{nibbles};
    while (chars.next(c) == 1) ORVA_TRY(print_escaped(c, true));
    return print("\"");
  }

  // `in_value` is true inside an expression. When it is false the constant is a generic argument,
  // and forms that are more than a plain literal are wrapped in braces.
  fmt::Result print_const(bool in_value) {
    u8 tag;
    ORVA_PARSE(parser_.next_byte(tag));
    ORVA_PARSE(parser_.push_depth());
    // Remembers whether this call wrote the "{", so that exactly this call writes the matching
    // "}".
    bool opened = false;
    auto open_brace = [this, in_value, &opened] {
      if (in_value) return fmt::RESULT_OK;
      opened = true;
      return print("{");
    };
    switch (tag) {
      case 'p':
        ORVA_TRY(print("_"));
        break;
      case 'h':
      case 't':
      case 'm':
      case 'y':
      case 'o':
      case 'j':
        ORVA_TRY(print_const_uint(tag));
        break;
      case 'a':
      case 's':
      case 'l':
      case 'x':
      case 'n':
      case 'i':
        // The sign is separate from the magnitude: "an5_" prints "-5i8", or "-5" in alternate
        // mode.
        if (eat('n')) ORVA_TRY(print("-"));
        ORVA_TRY(print_const_uint(tag));
        break;
      case 'b': {
        Str nibbles;
        ORVA_PARSE(parser_.hex_nibbles(nibbles));
        u64 v;
        if (!nibbles_value(nibbles, v) || v > 1) return invalid();
        ORVA_TRY(print(v == 0 ? Str("false") : Str("true")));
        break;
      }
      case 'c': {
        Str nibbles;
        ORVA_PARSE(parser_.hex_nibbles(nibbles));
        u64 v;
        if (!nibbles_value(nibbles, v) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
          return invalid();
        ORVA_TRY(print("'"));
        ORVA_TRY(print_escaped(static_cast<char32_t>(v), false));
        ORVA_TRY(print("'"));
        break;
      }
      case 'e':
        ORVA_TRY(open_brace());
        // A string constant without a reference is shown as a dereferenced literal, since the
        // literal by itself denotes the reference.
        ORVA_TRY(print("*"));
        ORVA_TRY(print_const_str_literal());
        break;
      case 'R':
      case 'Q':
        // A shared reference to a string is just the literal, so neither "&*" nor braces are
        // needed.
        if (tag == 'R' && eat('e')) {
          ORVA_TRY(print_const_str_literal());
        } else {
          ORVA_TRY(open_brace());
          ORVA_TRY(print("&"));
          if (tag != 'R') ORVA_TRY(print("mut "));
          // Everything nested is already inside an expression, hence true; braces appear only at
          // the outermost level.
          ORVA_TRY(print_const(true));
        }
        break;
      case 'A':
        ORVA_TRY(open_brace());
        ORVA_TRY(print("["));
        ORVA_TRY(print_sep_list([this] { return print_const(true); }, ", "));
        ORVA_TRY(print("]"));
        break;
      case 'T': {
        ORVA_TRY(open_brace());
        ORVA_TRY(print("("));
        usize count;
        ORVA_TRY(print_sep_list([this] { return print_const(true); }, ", ", &count));
        if (count == 1) ORVA_TRY(print(","));
        ORVA_TRY(print(")"));
        break;
      }
      case 'V': {
        ORVA_TRY(open_brace());
        ORVA_TRY(print_path(true));
        u8 fields;
        ORVA_PARSE(parser_.next_byte(fields));
        // A unit value is complete with its path. 'T' adds positional fields in parentheses and
        // 'S' named ones in braces.
        if (fields == 'U') {
        } else if (fields == 'T') {
          ORVA_TRY(print("("));
          ORVA_TRY(print_sep_list([this] { return print_const(true); }, ", "));
          ORVA_TRY(print(")"));
        } else if (fields == 'S') {
          ORVA_TRY(print(" { "));
          ORVA_TRY(print_sep_list([this] { return print_field(); }, ", "));
          ORVA_TRY(print(" }"));
        } else {
          return invalid();
        }
        break;
      }
      case 'B':
        // The target gets the same `in_value` and writes its own braces, so `opened` stays false
        // here.
        ORVA_TRY(print_backref([this, in_value] { return print_const(in_value); }));
        break;
      default:
        return invalid();
    }
    if (opened) ORVA_TRY(print("}"));
    pop_depth();
    return fmt::RESULT_OK;
  }

  fmt::Result print_field() {
    Ident name;
    ORVA_PARSE(parser_.ident(name));
    ORVA_TRY(print_ident(name));
    ORVA_TRY(print(": "));
    return print_const(true);
  }

  Parser parser_;
  // Cleared by the first syntax error and not set again.
  bool ok_;
  // Null while validating, and for a moment while an impl path is skipped.
  fmt::Formatter* out_;
  // Number of lifetimes bound by all enclosing binders; it turns indices into names.
  u64 bound_lifetimes_;
};

#undef ORVA_PARSE
#undef ORVA_TRY

// Runs the printer over one path without output.
bool validate_path(Parser& parser) {
  Printer p(parser.sym, nullptr);
  // Replaces the start position set by the constructor, so that a second path can be checked from
  // where the first one ended.
  p.parser() = parser;
  (void)p.print_path(false);
  if (!p.ok()) return false;
  // The caller's position moves on success only.
  parser = p.parser();
  return true;
}

}  // namespace

bool recognize_structured(Str text, DemangleStyle& style, Str& rest) {
  Str inner;
  // The length tests make sure that at least one character follows the prefix, so inner[0] below
  // exists.
  if (text.len > 2 && starts_with(text, "_J")) {
    inner = text.sub(2, text.len);
  } else if (text.len > 1 && starts_with(text, "J")) {
    inner = text.sub(1, text.len);
  } else if (text.len > 3 && starts_with(text, "__J")) {
    inner = text.sub(3, text.len);
  } else {
    return false;
  }
  // Every path tag is an upper-case letter, which quickly turns away ordinary names that happen to
  // begin with "J".
  if (!is_upper(static_cast<u8>(inner[0])) || !is_ascii(inner)) return false;
  Parser parser{inner, 0, 0};
  if (!validate_path(parser)) return false;
  // The instantiating package, when present.
  if (!parser.at_end() && is_upper(parser.peek()) && !validate_path(parser)) return false;
  style = DemangleStyle{DemangleStyle::Kind::Structured, inner, 0};
  // Whatever follows the one or two paths is left for the caller to judge as a suffix.
  rest = inner.sub(parser.next, inner.len);
  return true;
}

fmt::Result print_structured(Str inner, fmt::Formatter& f) {
  Printer p(inner, &f);
  // A symbol names a value, so its generic arguments are written with "::<". Printing stops after
  // this first path; the instantiating package and the suffix in `inner` are not read.
  return p.print_path(true);
}

}  // namespace orva::backtrace::demangle::detail

namespace orva::fmt {

Result Display<backtrace::demangle::structured::Demangle>::fmt(
    const backtrace::demangle::structured::Demangle& d, Formatter& f) {
  return backtrace::demangle::detail::print_structured(d.inner, f);
}

}  // namespace orva::fmt
