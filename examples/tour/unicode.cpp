// Unicode: properties, case conversion of characters and texts (with the
// Greek final sigma), and the debug forms of values, plain and pretty.
#include <orva/char/methods.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/stdio.hpp>
#include <orva/str/case.hpp>
#include <orva/str/escape.hpp>

namespace {

// Shows case conversion, where one character may become several, and debug output, including that
// of a local type with its own Debug specialisation.
struct Glyph {
  char32_t c;
};

}  // namespace

namespace orva::fmt {
template <>
struct Debug<Glyph> {
  // One field list serves both {:?} and {:#?}; the builder takes the layout from the formatter.
  static Result fmt(const Glyph& g, Formatter& f) {
    return f.debug_struct("Glyph")
        .field("char", g.c)
        .field("alphabetic", char_::is_alphabetic(g.c))
        .field("printable", unicode::is_printable(g.c))
        .finish();
  }
};
}  // namespace orva::fmt

void tour_unicode() {
  using orva::io::stdio::_print;
  // The last sigma becomes ς and the earlier ones σ, which depends on position in the word and so
  // needs the whole text.
  const orva::Str greek = "ΟΔΥΣΣΕΥΣ";
  orva::string::String lower = orva::str::to_lowercase(greek);
  // ß becomes SS and the ligature ﬁ becomes FI, so the result has more characters than the input.
  orva::string::String upper = orva::str::to_uppercase("straße ﬁnal");
  _print(ORVA_FORMAT_ARGS("unicode: {} -> {}, {}\n", greek, lower.as_str(), upper.as_str()));
  // U+0390 has no single upper-case form; it expands to three characters, an iota and two
  // combining marks.
  orva::char_::ToUppercase u = orva::char_::to_uppercase(U'\u0390');
  _print(ORVA_FORMAT_ARGS("  upper case of U+0390 has {} characters\n", u.len()));
  _print(ORVA_FORMAT_ARGS("  debug of a text: {:?}\n", orva::Str("tab\t\"quote\" e\u0301 \u200b")));
  // A combining accent on its own, which is not alphabetic.
  const Glyph g{U'\u0301'};
  _print(ORVA_FORMAT_ARGS("  {:?}\n{:#?}\n", g, g));
  _print(ORVA_FORMAT_ARGS("  title case of ß: {}\n", orva::char_::to_titlecase(U'ß')));
  _print(ORVA_FORMAT_ARGS("  escape_default: {}\n", orva::str::escape_default("é\n")));
}
