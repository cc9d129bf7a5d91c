// The template reader: walks a compiled request into a sink.
#include <orva/fmt.hpp>

#include "freestanding/fmt/walk.hpp"

namespace orva::fmt {

namespace {

// A sink seen only through its interface table.
struct DynSink {
  void* self;
  const WriteVTable* vtable;
  Result write_str(Str s) const { return vtable->write_str(self, s); }
};

}  // namespace

ORVA_NOINLINE static Result walk(void* sink, const WriteVTable* vtable, Arguments args) {
  DynSink s{sink, vtable};
  return detail::walk_template(s, sink, vtable, args);
}

Result write(Write out, Arguments args) {
  if (args.is_str()) return out.write_str(args.as_str());
  // A request that is one plain placeholder ("{}") goes straight to its
  // formatting function, as the walk would.
  const u8* t = args.template_bytes();
  if (t[0] == rt::PLACEHOLDER && t[1] == rt::TEMPLATE_END) {
    Formatter f(out.self, out.vtable, FormattingOptions::new_());
    const rt::Argument& a = args.args()[0];
    return a.formatter(a.value, f);
  }
  return walk(out.self, out.vtable, args);
}

}  // namespace orva::fmt
