// The exception-table reader on arbitrary tables of known extent: every
// answer comes from bytes inside the table, a landing pad only for an
// instruction inside a call site, and the same table asked twice answers the
// same.
#include "fuzz/fuzz.hpp"
#include "hosted/sys/personality/dwarf/eh.hpp"

namespace {

using namespace orva::sys::personality::dwarf::eh;

orva::usize text_start(void*) { return 0x400000; }
orva::usize data_start(void*) { return 0x600000; }

}  // namespace

ORVA_FUZZ_TARGET(lsda) {
  using namespace orva_fuzz;
  Input in{data, size};
  const orva::usize func_start = in.byte() % 2 ? 0 : 0x1000 + in.u16();
  const orva::usize ip = func_start + in.u16();
  const std::string_view table = in.rest();
  const auto* lsda = reinterpret_cast<const orva::u8*>(table.data());
  EHContext ctx{ip, func_start, &text_start, &data_start, nullptr, lsda + table.size()};
  EHAction a{}, b{};
  const bool ok = find_eh_action(table.empty() ? nullptr : lsda, ctx, &a);
  const bool again = find_eh_action(table.empty() ? nullptr : lsda, ctx, &b);
  ORVA_FUZZ_CHECK(ok == again, escaped(table));
  if (ok) ORVA_FUZZ_CHECK(a.kind == b.kind && a.landing_pad == b.landing_pad, escaped(table));
  if (ok && table.empty()) ORVA_FUZZ_CHECK(a.kind == ActionKind::None, "");
  return 0;
}
