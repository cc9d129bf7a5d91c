// Debug form of an alignment.
#include <orva/fmt/num.hpp>
#include <orva/mem/alignment.hpp>

namespace orva::fmt {

// An alignment of 8 reads "8 (1 << 3)". The pieces are written in turn and the first failure stops
// the rest, leaving earlier pieces written.
Result Debug<mem::alignment::Alignment>::fmt(const mem::alignment::Alignment& a, Formatter& f) {
  const usize value = a.as_usize();
  const u32 log = a.log2();
  if (Debug<usize>::fmt(value, f).is_err()) return RESULT_ERR;
  if (f.write_str(" (1 << ").is_err()) return RESULT_ERR;
  if (Debug<u32>::fmt(log, f).is_err()) return RESULT_ERR;
  return f.write_str(")");
}

}  // namespace orva::fmt
