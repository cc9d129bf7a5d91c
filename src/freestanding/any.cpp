/*
 * Prints a type id as 0x and 32 zero-padded hex digits, and a type-erased value as a fixed text.
 */
#include <orva/any.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

Result Debug<any::TypeId>::fmt(const any::TypeId& id, Formatter& f) {
  return f.write_fmt(format_args<"TypeId({:#034x})">(id.t));
}

Result Debug<any::DynAny>::fmt(const any::DynAny&, Formatter& f) {
  return f.write_str("Any { .. }");
}

}  // namespace orva::fmt
