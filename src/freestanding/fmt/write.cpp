// The template reader: walks a compiled request into a sink.
#include <orva/fmt.hpp>

namespace orva::fmt {

namespace {
// Template numbers are unaligned and little-endian.
ORVA_INLINE u16 load16(const u8* p) {
  u16 v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
ORVA_INLINE u32 load32(const u8* p) {
  u32 v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
}  // namespace

// The sink arrives as two scalars: GCC keeps a by-value pair parameter in
// memory and copies it with a 16-byte reload of two 8-byte stores, a store
// forwarding stall on every request.
ORVA_NOINLINE static Result walk(void* sink, const WriteVTable* vtable, Arguments args) {
  const u8* p = args.template_bytes();
  const rt::Argument* entries = args.args();
  usize implicit = 0;
  // One formatter for the whole walk; each placeholder only resets its
  // options.
  Formatter f(sink, vtable, FormattingOptions::new_());
  for (;;) {
    u8 b = *p++;
    if (b == 0) return kOk;
    if (b < 0x80) {
      if (f.buf.write_str(Str(reinterpret_cast<const char*>(p), b)).is_err()) return kErr;
      p += b;
      continue;
    }
    if (b == 0x80) {
      usize n = load16(p);
      p += 2;
      if (f.buf.write_str(Str(reinterpret_cast<const char*>(p), n)).is_err()) return kErr;
      p += n;
      continue;
    }
    if (b == 0xC0) {
      // The common placeholder: default options, next argument.
      f.options = FormattingOptions{FormattingOptions::DEFAULT_FLAGS, 0, 0};
      const rt::Argument& a = entries[implicit];
      if (a.formatter(a.value, f).is_err()) return kErr;
      ++implicit;
      continue;
    }
    // Placeholder: optional fields in the order options, width, precision,
    // index; bits 4 and 5 turn width/precision into count-entry indices.
    FormattingOptions o{FormattingOptions::DEFAULT_FLAGS, 0, 0};
    usize index = implicit;
    if (b & 0x01) {
      o.flags = load32(p);
      p += 4;
    }
    if (b & 0x02) {
      o.width = load16(p);
      p += 2;
    }
    if (b & 0x04) {
      o.precision = load16(p);
      p += 2;
    }
    if (b & 0x08) {
      index = load16(p);
      p += 2;
    }
    if (b & 0x10) o.width = static_cast<u16>(entries[o.width].count);
    if (b & 0x20) o.precision = static_cast<u16>(entries[o.precision].count);
    f.options = o;
    const rt::Argument& a = entries[index];
    if (a.formatter(a.value, f).is_err()) return kErr;
    implicit = index + 1;
  }
}

Result write(Write out, Arguments args) {
  if (args.is_str()) return out.write_str(args.as_str());
  return walk(out.self, out.vtable, args);
}

}  // namespace orva::fmt
