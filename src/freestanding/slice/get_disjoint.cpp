// Display of the disjoint-access failure.
#include <orva/slice/get_disjoint.hpp>

namespace orva::fmt {

// Any value other than IndexOutOfBounds gets the overlap text, so a further enumerator would need
// its own branch here.
Result Display<slice::GetDisjointMutError>::fmt(const slice::GetDisjointMutError& e, Formatter& f) {
  return f.write_str(e == slice::GetDisjointMutError::IndexOutOfBounds
                         ? Str("an index is out of bounds")
                         : Str("there were overlapping indices"));
}

}  // namespace orva::fmt
