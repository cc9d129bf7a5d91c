// The map's internal consistency checks and its range and ordering errors.
#include <orva/collections/btree/map.hpp>
#include <orva/collections/btree/node.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::collections::btree::node {

// Every path ends in a panic, so control does not come back to the failed operation.
void check_failed(NodeCheck which) {
  switch (which) {
    case NodeCheck::EmptyInternalNode:
      panicking::panic("internal error: entered unreachable code: empty internal node",
                       ORVA_LOCATION());
    // Merging puts the contents of two nodes into the left one, so the combined length must fit a
    // single node.
    case NodeCheck::MergeCapacity:
      panicking::panic("assertion failed: new_left_len <= CAPACITY", ORVA_LOCATION());
    case NodeCheck::MoveLength:
      panicking::panic("assertion failed: src.len() == dst.len()", ORVA_LOCATION());
    // Each steal direction has two checks: the receiving node needs room for count more entries,
    // and the giving node must hold at least count.
    case NodeCheck::StealLeftRoom:
      panicking::panic("assertion failed: old_right_len + count <= CAPACITY", ORVA_LOCATION());
    case NodeCheck::StealLeftCount:
      panicking::panic("assertion failed: old_left_len >= count", ORVA_LOCATION());
    case NodeCheck::StealRightRoom:
      panicking::panic("assertion failed: old_left_len + count <= CAPACITY", ORVA_LOCATION());
    case NodeCheck::StealRightCount:
      panicking::panic("assertion failed: old_right_len >= count", ORVA_LOCATION());
    // Leaves the switch for the panic below it, which also catches a value matching no case, so
    // the function cannot fall off its end.
    case NodeCheck::MergeTrackedEdge:
      break;
  }
  panicking::panic("assertion failed: tracked_edge_idx <= tracked_child_len", ORVA_LOCATION());
}

}  // namespace orva::collections::btree::node

namespace orva::collections::btree::map {

void range_start_after_end() {
  panicking::panic("range start is greater than range end in BTreeMap", ORVA_LOCATION());
}
// Covers bounds such as above 5 and below 5, which are in order and so need a message apart from
// the reversed case.
void range_start_equals_excluded_end() {
  panicking::panic("range start and end are equal and excluded in BTreeMap", ORVA_LOCATION());
}

}  // namespace orva::collections::btree::map

namespace orva::fmt {
Result Display<collections::btree::map::UnorderedKeyError>::fmt(
    const collections::btree::map::UnorderedKeyError&, Formatter& f) {
  return f.write_str("key is not properly ordered relative to neighbors");
}
Result Debug<collections::btree::map::UnorderedKeyError>::fmt(
    const collections::btree::map::UnorderedKeyError&, Formatter& f) {
  return f.write_str("UnorderedKeyError");
}
}  // namespace orva::fmt
