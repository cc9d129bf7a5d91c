// Debug form of optional values: None, or Some(...) with the value's own
// debug form (pretty-printed on its own lines under {:#?}).
#pragma once

#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/support/option.hpp>

namespace orva::fmt {
template <typename T>
struct Debug<Option<T>> {
  static Result fmt(const Option<T>& o, Formatter& f) {
    if (!o) return f.write_str("None");
    return f.debug_tuple_field1_finish("Some", DynDebug::of(*o));
  }
};
}  // namespace orva::fmt
