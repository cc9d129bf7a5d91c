// Recognition of a symbol name in either scheme, the treatment of suffixes
// the code generator appends, and display under the output budget.
#include <orva/backtrace/demangle.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>

#include "scheme.hpp"

namespace orva::backtrace::demangle {

namespace {

// LLVM's ThinLTO appends ".llvm." and a hex hash (sometimes with '@'); the
// name without it is the real symbol.
Str strip_llvm_suffix(Str text) {
  constexpr Str MARKER(".llvm.");
  if (text.len < MARKER.len) return text;
  // The first marker decides. If its tail holds anything but upper-case hex digits or '@', the
  // text comes back whole and no later marker is tried. "foo.llvm.9D1C" becomes "foo", while
  // "foo.llvm.9d1c" stays as it is.
  for (usize i = 0; i + MARKER.len <= text.len; ++i) {
    if (text.sub(i, i + MARKER.len) == MARKER) {
      for (usize j = i + MARKER.len; j < text.len; ++j) {
        char c = text[j];
        bool ok = (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == '@';
        if (!ok) return text;
      }
      return text.sub(0, i);
    }
  }
  return text;
}

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Period-separated words the code generator adds (".cold", ".isra.0").
bool is_symbol_like(Str s) {
  // Letters, digits and punctuation pass. A space, a control character or a non-ASCII byte makes
  // the whole suffix unacceptable.
  for (usize i = 0; i < s.len; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              is_ascii_punctuation(c);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Strips the hash suffix, lets the two recognisers split what is left into symbol and rest, then
// judges the rest. The stored source text is the stripped one, so a name in neither scheme is also
// shown without its ".llvm." tail.
Demangle demangle(Str text) {
  text = strip_llvm_suffix(text);
  DemangleStyle style = DemangleStyle::none();
  Str suffix;
  // The prefixes of the two schemes differ after the underscores ("ZN" against "J"), so the order
  // of the attempts does not change the outcome.
  if (!detail::recognize_legacy(text, style, suffix) &&
      !detail::recognize_structured(text, style, suffix)) {
    style = DemangleStyle::none();
    suffix = Str();
  }
  // Text after the symbol must look like a generated suffix, or the match counts as accidental.
  // "_ZN3fooE.cold" keeps ".cold" as its suffix; "_ZN3fooEbar" is treated as no mangled name at
  // all.
  if (suffix.len != 0 && !(suffix[0] == '.' && is_symbol_like(suffix))) {
    style = DemangleStyle::none();
    suffix = Str();
  }
  return Demangle{style, text, suffix};
}

Result<Demangle, TryDemangleError> try_demangle(Str text) {
  Demangle d = demangle(text);
  if (d.style.is_none()) return Err{TryDemangleError{}};
  return d;
}

}  // namespace orva::backtrace::demangle

namespace orva::fmt {

namespace dm = backtrace::demangle;

Result Display<dm::Demangle>::fmt(const dm::Demangle& d, Formatter& f) {
  if (d.style.is_none()) {
    // The suffix is empty for such a name, so the write at the end adds nothing.
    if (f.write_str(d.source_text).is_err()) return RESULT_ERR;
  } else {
    dm::SizeLimitedFmtAdapter limited(f, dm::DEMANGLED_OUTPUT_LIMIT);
    // Only the alternate flag is carried over. Other options of the caller, such as a width, must
    // not be applied to the single pieces of the name.
    FormattingOptions o = FormattingOptions::new_();
    o.set_flag(FormattingOptions::ALTERNATE, f.alternate());
    Formatter inner(Write::of(limited), o);
    Result r = Display<dm::DemangleStyle>::fmt(d.style, inner);
    if (r.is_err()) {
      // Only running out of budget is absorbed; the caller's sink failing
      // is the caller's failure.
      if (!limited.budget().is_err()) return RESULT_ERR;
      // The marker goes to the caller's formatter because the limited one has no budget left. The
      // suffix below is written outside the budget too, so it survives a truncated name.
      if (f.write_str("{size limit reached}").is_err()) return RESULT_ERR;
    }
  }
  return f.write_str(d.suffix);
}

Result Display<dm::DemangleStyle>::fmt(const dm::DemangleStyle& d, Formatter& f) {
  switch (d.kind) {
    case dm::DemangleStyle::Kind::Legacy:
      return Display<dm::legacy::Demangle>::fmt(d.as_legacy(), f);
    case dm::DemangleStyle::Kind::Structured:
      return Display<dm::structured::Demangle>::fmt(d.as_structured(), f);
    case dm::DemangleStyle::Kind::None:
      break;
  }
  return RESULT_OK;
}

Result Debug<dm::DemangleStyle>::fmt(const dm::DemangleStyle& d, Formatter& f) {
  switch (d.kind) {
    case dm::DemangleStyle::Kind::Legacy:
      return f.debug_struct("Legacy")
          .field("inner", d.inner)
          .field("elements", d.elements)
          .finish();
    case dm::DemangleStyle::Kind::Structured:
      // The element count is left out because the structured recogniser just sets it to 0.
      return f.debug_struct("Structured").field("inner", d.inner).finish();
    case dm::DemangleStyle::Kind::None:
      break;
  }
  return f.write_str("None");
}

Result Debug<dm::Demangle>::fmt(const dm::Demangle& d, Formatter& f) {
  return f.debug_struct("Demangle")
      .field("style", d.style)
      .field("source_text", d.source_text)
      .field("suffix", d.suffix)
      .finish();
}

}  // namespace orva::fmt
