// DWARF package indexes (.debug_cu_index, .debug_tu_index), in the version 5
// layout and the GNU version 2 layout of pre-standard split DWARF: a hash
// table of unit signatures and, per row, each section's contribution.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

PackageIndex read_package_index(Bytes data) {
  PackageIndex ix{};
  for (u32& c : ix.column_of) c = NONE;
  Reader r(data);
  // Version 5 writes a 2-byte version and 2 bytes of padding; version 2 a
  // 4-byte version. Both read as one little-endian word.
  ix.version = r.u32_();
  ix.columns = r.u32_();
  ix.units = r.u32_();
  ix.slots = r.u32_();
  if (!r.ok() || (ix.version != 2 && ix.version != 5)) return ix;
  // Sizes: 12 bytes per slot, 4 per column for the header row, 8 per
  // (unit, column) for offsets and sizes; all must fit in the section.
  u64 need = 16 + 12 * u64{ix.slots} + 4 * u64{ix.columns} + 8 * u64{ix.units} * u64{ix.columns};
  if (ix.columns == 0 || ix.columns > 64 || need > data.len) return ix;
  ix.data = data;
  Reader c(data, 16 + 12 * u64{ix.slots});
  for (u32 i = 0; i < ix.columns; ++i) {
    u32 kind = c.u32_();
    if (kind < 9 && ix.column_of[kind] == NONE) ix.column_of[kind] = i;
  }
  ix.ok = c.ok() && ix.column_of[DW_SECT_INFO] != NONE;
  return ix;
}

u32 package_row(const PackageIndex& ix, u64 signature) {
  if (!ix.ok || ix.slots == 0) return 0;
  Bytes d = ix.data;
  auto sig_at = [&](u64 slot) {
    Reader r(d, 16 + 8 * slot);
    return r.u64_();
  };
  auto row_at = [&](u64 slot) {
    Reader r(d, 16 + 8 * u64{ix.slots} + 4 * slot);
    return r.u32_();
  };
  auto valid = [&](u32 row) { return row != 0 && row <= ix.units; };
  if ((ix.slots & (ix.slots - 1)) == 0) {
    // The writers' open addressing: a primary hash from the low bits, a
    // secondary (odd) step from the high bits.
    u64 mask = ix.slots - 1;
    u64 h = signature & mask;
    u64 step = ((signature >> 32) & mask) | 1;
    for (u32 probe = 0; probe < ix.slots; ++probe) {
      u32 row = row_at(h);
      if (row == 0) return 0;
      if (sig_at(h) == signature) return valid(row) ? row : 0;
      h = (h + step) & mask;
    }
    return 0;
  }
  // A table size that is not a power of two was not made by the usual tools:
  // search it whole.
  for (u64 s = 0; s < ix.slots; ++s) {
    u32 row = row_at(s);
    if (row != 0 && sig_at(s) == signature) return valid(row) ? row : 0;
  }
  return 0;
}

bool package_contribution(const PackageIndex& ix, u32 row, u32 kind, u64& offset, u64& size) {
  if (!ix.ok || row == 0 || row > ix.units || kind >= 9 || ix.column_of[kind] == NONE) return false;
  u64 offsets = 16 + 12 * u64{ix.slots} + 4 * u64{ix.columns};
  u64 sizes = offsets + 4 * u64{ix.units} * u64{ix.columns};
  u64 cell = 4 * (u64{row - 1} * ix.columns + ix.column_of[kind]);
  Reader a(ix.data, offsets + cell);
  Reader b(ix.data, sizes + cell);
  offset = a.u32_();
  size = b.u32_();
  return a.ok() && b.ok();
}

}  // namespace orva::backtrace::symbolize::dwarf
