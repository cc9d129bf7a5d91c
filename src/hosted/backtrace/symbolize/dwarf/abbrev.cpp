// Abbreviation tables, parsed once per (section set, offset) and shared by
// every unit that names them.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/sort.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {
// Keys stay distinct as long as offsets fit in 48 bits and set numbers in 16.
u64 table_key(u32 set, u64 offset) { return (static_cast<u64>(set) << 48) ^ offset; }
}  // namespace

u32 abbrev_table(Context& cx, u32 set, u64 offset) {
  u64 key = table_key(set, offset);
  u32 found = cx.abbrev_map.get(key);
  // NONE means not parsed yet, and NONE - 1 records an earlier failure, so a bad table is not
  // parsed again.
  if (found != NONE) return found == NONE - 1 ? NONE : found;

  Bytes sec = cx.sets[set].abbrev;
  Reader r(sec, offset);
  usize start = r.pos();
  u32 first = static_cast<u32>(cx.abbrevs.len());
  bool dense = true;
  bool good = r.ok();
  while (good && r.more()) {
    u64 code = r.uleb();
    if (code == 0) break;
    u32 tag = static_cast<u32>(r.uleb());
    bool children = r.u8_() != 0;
    u32 spec_first = static_cast<u32>(cx.specs.len());
    while (true) {
      u64 name = r.uleb();
      u64 form = r.uleb();
      i64 implicit = 0;
      if (form == DW_FORM_IMPLICIT_CONST) implicit = r.sleb();
      // Tested before the terminating pair of zeros, so a failed read is not taken for a proper
      // end.
      if (!r.ok()) break;
      if (name == 0 && form == 0) break;
      // Names and forms beyond 32 bits are not ones this reader knows;
      // keep them distinct from the ones it does.
      u32 n32 = name > 0xffffffffu ? 0xffffffffu : static_cast<u32>(name);
      u32 f32 = form > 0xffffffffu ? 0xffffffffu : static_cast<u32>(form);
      cx.specs.push(AttrSpec{n32, f32, implicit});
    }
    if (!r.ok()) {
      good = false;
      break;
    }
    u32 index = static_cast<u32>(cx.abbrevs.len()) - first;
    // Dense means that entry i has code i + 1: codes 1, 2, 3 qualify, codes 1, 3 do not.
    if (code != static_cast<u64>(index) + 1) dense = false;
    cx.abbrevs.push(Abbrev{code, tag, spec_first, static_cast<u32>(cx.specs.len()) - spec_first,
                           children, 0, 0});
  }
  u32 count = static_cast<u32>(cx.abbrevs.len()) - first;
  // A damaged table keeps the entries read in full before the damage and fails only if there are
  // none, or if the charge for its bytes is refused.
  if (!cx.charge(r.pos() - start) || (!good && count == 0)) {
    cx.abbrevs.set_len(first);
    cx.abbrev_map.put(key, NONE - 1);
    return NONE;
  }
  if (!dense) {
    heap_sort(cx.abbrevs.data() + first, count,
              [](const Abbrev& a, const Abbrev& b) { return a.code < b.code; });
  }
  u32 index = static_cast<u32>(cx.abbrev_tables.len());
  cx.abbrev_tables.push(AbbrevTable{first, count, dense});
  cx.abbrev_map.put(key, index);
  return index;
}

// The result points into the shared array, which may move when another table is parsed.
const Abbrev* find_abbrev(const Context& cx, u32 table, u64 code) {
  const AbbrevTable& t = cx.abbrev_tables[table];
  const Abbrev* a = cx.abbrevs.data() + t.first;
  // Code 0 must be refused here, since it would index before the first entry.
  if (t.dense) return code >= 1 && code <= t.count ? &a[code - 1] : nullptr;
  // Finds the first entry whose code is not below the wanted one. With codes 1, 4, 9, a search for
  // 5 stops at 9, and the final comparison turns that into null.
  usize lo = 0, hi = t.count;
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (a[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < t.count && a[lo].code == code ? &a[lo] : nullptr;
}

}  // namespace orva::backtrace::symbolize::dwarf
