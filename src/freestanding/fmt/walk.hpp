// The template reader as a template over the sink, so that a sink known at
// compile time (the string of format_inner, the gathering buffer of standard
// output) takes its literal text inline instead of through its interface
// table. Value formatters still see the sink through fmt::Write, as always.
#pragma once

#include <orva/fmt.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::fmt::detail {

// `Sink` has `Result write_str(Str)`; `self`/`vtable` are the same sink as
// fmt::Write. The sink arrives as two scalars: GCC keeps a by-value pair
// parameter in memory and copies it with a 16-byte reload of two 8-byte
// stores, a store forwarding stall on every request.
template <typename Sink>
ORVA_INLINE Result walk_template(Sink& sink, void* self, const WriteVTable* vtable,
                                 Arguments args) {
  const u8* p = args.template_bytes();
  const rt::Argument* entries = args.args();
  usize implicit = 0;
  // One formatter for the whole walk; each placeholder only resets its
  // options.
  Formatter f(self, vtable, FormattingOptions::new_());
  for (;;) {
    u8 b = *p++;
    if (b == rt::TEMPLATE_END) return RESULT_OK;
    if (b <= rt::SHORT_LITERAL_MAX) {
      if (sink.write_str(Str(reinterpret_cast<const char*>(p), b)).is_err()) return RESULT_ERR;
      p += b;
      continue;
    }
    if (b == rt::LONG_LITERAL) {
      usize n = load_unaligned<u16>(p);
      p += 2;
      if (sink.write_str(Str(reinterpret_cast<const char*>(p), n)).is_err()) return RESULT_ERR;
      p += n;
      continue;
    }
    if (b == rt::PLACEHOLDER) {
      // The common placeholder: default options, next argument.
      f.options = FormattingOptions{FormattingOptions::DEFAULT_FLAGS, 0, 0};
      const rt::Argument& a = entries[implicit];
      if (a.formatter(a.value, f).is_err()) return RESULT_ERR;
      ++implicit;
      continue;
    }
    // A placeholder with fields.
    FormattingOptions o{FormattingOptions::DEFAULT_FLAGS, 0, 0};
    usize index = implicit;
    if (b & rt::HAS_OPTIONS) {
      o.flags = load_unaligned<u32>(p);
      p += 4;
    }
    if (b & rt::HAS_WIDTH) {
      o.width = load_unaligned<u16>(p);
      p += 2;
    }
    if (b & rt::HAS_PRECISION) {
      o.precision = load_unaligned<u16>(p);
      p += 2;
    }
    if (b & rt::HAS_INDEX) {
      index = load_unaligned<u16>(p);
      p += 2;
    }
    if (b & rt::WIDTH_FROM_ARG) o.width = static_cast<u16>(entries[o.width].count);
    if (b & rt::PRECISION_FROM_ARG) o.precision = static_cast<u16>(entries[o.precision].count);
    // One 8-byte store: formatting functions test flags and width with one
    // 8-byte load, which a store of the three fields apart cannot feed.
    const u64 packed = u64{o.flags} | (u64{o.width} << 32) | (u64{o.precision} << 48);
    __builtin_memcpy(&f.options, &packed, sizeof packed);
    const rt::Argument& a = entries[index];
    if (a.formatter(a.value, f).is_err()) return RESULT_ERR;
    implicit = index + 1;
  }
}

// fmt::write into a sink of a type known here.
template <typename Sink>
Result write_to(Sink& sink, Arguments args) {
  if (args.is_str()) return sink.write_str(args.as_str());
  const Write out = Write::of(sink);
  // A request that is one plain placeholder ("{}") goes straight to its
  // formatting function, as the walk would.
  const u8* t = args.template_bytes();
  if (t[0] == rt::PLACEHOLDER && t[1] == rt::TEMPLATE_END) {
    Formatter f(out.self, out.vtable, FormattingOptions::new_());
    const rt::Argument& a = args.args()[0];
    return a.formatter(a.value, f);
  }
  return walk_template(sink, out.self, out.vtable, args);
}

}  // namespace orva::fmt::detail
