// The unit directory: headers of every unit, root DIEs read on demand, the
// address-to-unit index (.debug_aranges first, verified against the units'
// own ranges, and the units' ranges when that fails), and split units
// fetched from a package.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/sort.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

// Scanning parses unit headers and appends them to cx.units, where units refer to each other by
// index. Root attributes, line tables and split units are worked out on first request, and a state
// field in the unit remembers the outcome, so a failure is not retried. An address lookup searches
// the sorted aranges, checks a hit against the ranges ensure_root stored, and otherwise builds an
// index over the main file's units. A split unit becomes a new section set plus a new unit that
// takes its addresses from its skeleton, so the skeleton's root has to be read first.
bool good_addr_size(u8 n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Reads one unit header at `offset` of `sec`; false when none can be read
// there. `next` is set to the offset after the unit whenever its length
// could be read.
bool read_header(Bytes sec, u8 section, u64 offset, Unit& u, u64& next) {
  Reader r(sec, offset);
  bool dwarf64;
  u64 len = r.initial_length(dwarf64);
  if (!r.ok() || len > r.remaining()) return false;
  // Set before the version and type checks, so a unit that is rejected below can still be stepped
  // over.
  next = r.pos() + len;
  Reader h = r.split(len);
  u = Unit{};
  u.offset = offset;
  u.end = next;
  u.dwarf64 = dwarf64;
  u.section = section;
  u.abbrevs = NONE;
  u.split = NONE;
  u.lines = NONE;
  u.version = static_cast<u8>(h.u16_());
  if (!h.ok() || u.version < 2 || u.version > 5) return false;
  // Version 5 puts the unit type and address size ahead of the abbreviation offset; older headers
  // have no type byte and put the address size last.
  if (u.version >= 5) {
    u.unit_type = h.u8_();
    u.addr_size = h.u8_();
    u.abbrev_offset = h.offset(dwarf64);
    switch (u.unit_type) {
      case DW_UT_SKELETON:
      case DW_UT_SPLIT_COMPILE:
        u.dwo_id = h.u64_();
        u.has_dwo_id = true;
        break;
      case DW_UT_TYPE:
      case DW_UT_SPLIT_TYPE:
        h.u64_();           // type signature
        h.offset(dwarf64);  // type offset
        break;
      case DW_UT_COMPILE:
      case DW_UT_PARTIAL:
        break;
      default:
        return false;
    }
  } else {
    u.abbrev_offset = h.offset(dwarf64);
    u.addr_size = h.u8_();
    u.unit_type = DW_UT_COMPILE;
    if (section == SEC_TYPES) {
      u.unit_type = DW_UT_TYPE;
      h.u64_();
      h.offset(dwarf64);
    }
  }
  if (!h.ok() || !good_addr_size(u.addr_size)) return false;
  // h counts from just after the length field, so that field's size is added back. A 32-bit
  // version 4 unit at 0x100 has a 4-byte length and 7 more header bytes, which puts its root DIE
  // at 0x10B.
  u.die = offset + (next - offset - len) + h.pos();
  return true;
}

// Finds the unit containing a section offset by binary search for the last unit starting at or
// before it. The slice of cx.units must be in ascending offset order, which is how scan_units
// appends. Units with unreadable headers leave gaps, hence the end check: with units [0, 50) and
// [80, 120), offset 60 picks the first and then yields NONE.
u32 unit_range_of(const Context& cx, u32 first, u32 count, u64 offset) {
  usize lo = 0, hi = count;
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (cx.units[first + mid].offset <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return NONE;
  u32 i = first + static_cast<u32>(lo - 1);
  return offset < cx.units[i].end ? i : NONE;
}

bool unit_covers(Context& cx, u32 ui, u64 address) {
  if (!ensure_root(cx, ui)) return false;
  const Unit& u = cx.units[ui];
  for (u32 i = 0; i < u.ranges_count; ++i) {
    const AddrRange& r = cx.unit_ranges[u.ranges_first + i];
    if (address >= r.begin && address < r.end) return true;
  }
  return false;
}

void read_aranges(Context& cx) {
  // Set before reading, so an empty or damaged section is not parsed again on the next lookup.
  cx.aranges_read = true;
  Reader r(cx.sets[SET_MAIN].aranges);
  while (r.more()) {
    usize set_start = r.pos();
    bool dwarf64;
    u64 len = r.initial_length(dwarf64);
    Reader s = r.split(len);
    if (!r.ok()) break;
    u16 version = s.u16_();
    u64 info = s.offset(dwarf64);
    u8 addr_size = s.u8_();
    u8 seg_size = s.u8_();
    // r already stands after this set, so a set that can't be used is skipped without losing the
    // ones behind it.
    if (!s.ok() || version != 2 || !good_addr_size(addr_size) || seg_size != 0) continue;
    // Tuples start at a multiple of twice the address size from the set.
    usize header = r.pos() - set_start - static_cast<usize>(len) + s.pos();
    usize align = 2 * addr_size;
    s.skip((align - header % align) % align);
    while (s.more()) {
      u64 begin = s.uint(addr_size);
      u64 length = s.uint(addr_size);
      // A pair of zeros ends the set.
      if (!s.ok() || (begin == 0 && length == 0)) break;
      if (length != 0) cx.aranges.push(ARange{begin, begin + length, info});
    }
  }
  sort_if_needed(cx.aranges.data(), cx.aranges.len(),
                 [](const ARange& a, const ARange& b) { return a.begin < b.begin; });
}

// A compile unit without ranges of its own is indexed by its line table's
// sequences.
void add_unit_to_index(Context& cx, u32 ui) {
  if (!ensure_root(cx, ui)) return;
  const Unit& u = cx.units[ui];
  if (u.unit_type != DW_UT_COMPILE && u.unit_type != DW_UT_SKELETON) return;
  if (u.ranges_count > 0) {
    for (u32 i = 0; i < u.ranges_count; ++i) {
      const AddrRange& r = cx.unit_ranges[u.ranges_first + i];
      cx.unit_index.push(UnitRange{r.begin, r.end, ui});
    }
    return;
  }
  u32 lines = unit_lines(cx, ui);
  if (lines == NONE) return;
  const LineTable& lt = cx.line_tables[lines];
  for (u32 i = 0; i < lt.seq_count; ++i) {
    const Sequence& s = cx.seqs[lt.seq_first + i];
    cx.unit_index.push(UnitRange{s.begin, s.end, ui});
  }
}

void build_unit_index(Context& cx) {
  cx.unit_index_built = true;
  // Covers only the main file's info units, so a split unit appended later never appears in the
  // index.
  for (u32 i = 0; i < cx.info_count; ++i) add_unit_to_index(cx, cx.info_first + i);
  heap_sort(cx.unit_index.data(), cx.unit_index.len(),
            [](const UnitRange& a, const UnitRange& b) { return a.begin < b.begin; });
}

}  // namespace

void scan_units(Context& cx, u32 set, u8 section) {
  const Sections& s = cx.sets[set];
  Bytes sec = section == SEC_TYPES ? s.types : s.info;
  u64 offset = 0;
  while (offset < sec.len) {
    Unit u;
    // Starting at offset lets the check below tell a length that could not be read from a unit
    // that was merely rejected.
    u64 next = offset;
    bool ok = read_header(sec, section, offset, u, next);
    if (next <= offset) break;  // no length could be read: nothing further is findable
    if (ok) {
      u.set = set;
      cx.units.push(u);
    }
    offset = next;
  }
}

// Reads the root DIE once and fills in the unit's bases, names and ranges. root_state is 0 before
// the first call, 1 after success and 2 after failure.
bool ensure_root(Context& cx, u32 ui) {
  Unit* u = &cx.units[ui];
  if (u->root_state != 0) return u->root_state == 1;
  // Marked failed up front: each early return below then leaves the failure recorded, and a nested
  // call for the same unit returns false instead of recursing.
  u->root_state = 2;
  u->abbrevs = abbrev_table(cx, u->set, u->abbrev_offset);
  if (u->abbrevs == NONE) return false;
  Reader r(section_of(cx, *u), u->die);
  Reader d = r.split(u->end - u->die);
  u64 code = d.uleb();
  const Abbrev* a = find_abbrev(cx, u->abbrevs, code);
  if (!d.ok() || !a) return false;
  u->root_tag = a->tag;
  // Headers before version 5 carry no unit type, so the root tag supplies it.
  if (u->version < 5) {
    if (a->tag == DW_TAG_PARTIAL_UNIT) u->unit_type = DW_UT_PARTIAL;
    if (a->tag == DW_TAG_TYPE_UNIT) u->unit_type = DW_UT_TYPE;
  }
  // Split units read their strings and lists from their own contributions,
  // right after each contribution's header.
  if (u->is_split && u->version >= 5) {
    u->str_offsets_base = u->dwarf64 ? 16 : 8;
    u->rnglists_base = u->dwarf64 ? 20 : 12;
  }
  UnitParams p = params_of(*u);
  // These values are only resolved after the loop, because the string, address and range list
  // bases they may depend on can come later in the attribute list.
  Value low{Cls::None, 0, Bytes()}, high = low, ranges = low, comp_dir = low, dwo_name = low;
  for (u32 i = 0; i < a->count; ++i) {
    const AttrSpec& s = cx.specs[a->first + i];
    Value v;
    if (!read_value(d, p, s.form, s.implicit, v)) return false;
    switch (s.name) {
      case DW_AT_LOW_PC:
        low = v;
        break;
      case DW_AT_HIGH_PC:
        high = v;
        break;
      case DW_AT_RANGES:
        ranges = v;
        break;
      case DW_AT_COMP_DIR:
        comp_dir = v;
        break;
      case DW_AT_DWO_NAME:
      case DW_AT_GNU_DWO_NAME:
        dwo_name = v;
        break;
      case DW_AT_STMT_LIST:
        // Older producers write section offsets with plain data forms, so a constant is accepted
        // too.
        if (v.cls == Cls::SecOffset || v.cls == Cls::Const) {
          u->stmt_list = v.u;
          u->has_stmt_list = true;
        }
        break;
      case DW_AT_STR_OFFSETS_BASE:
        if (v.cls == Cls::SecOffset) u->str_offsets_base = v.u;
        break;
      case DW_AT_ADDR_BASE:
      case DW_AT_GNU_ADDR_BASE:
        if (v.cls == Cls::SecOffset || v.cls == Cls::Const) u->addr_base = v.u;
        break;
      case DW_AT_RNGLISTS_BASE:
        if (v.cls == Cls::SecOffset) u->rnglists_base = v.u;
        break;
      case DW_AT_GNU_RANGES_BASE:
        if (v.cls == Cls::SecOffset || v.cls == Cls::Const) u->ranges_base = v.u;
        break;
      case DW_AT_GNU_DWO_ID:
        if (v.cls == Cls::Const || v.cls == Cls::Block) {
          u->dwo_id = v.cls == Cls::Const ? v.u : 0;
          if (v.cls == Cls::Block && v.b.len == 8) {
            Reader b(v.b);
            u->dwo_id = b.u64_();
          }
          u->has_dwo_id = true;
        }
        break;
      default:
        break;
    }
  }
  if (u->version < 5 && u->has_dwo_id && !u->is_split) u->unit_type = DW_UT_SKELETON;
  // A split unit takes its addresses, base address and directory from its
  // skeleton.
  if (u->is_split && u->split != NONE) {
    const Unit& sk = cx.units[u->split];
    u->addr_base = sk.addr_base;
    u->base = sk.base;
    u->ranges_base = sk.ranges_base;
    if (!u->has_comp_dir && sk.has_comp_dir) {
      u->comp_dir = sk.comp_dir;
      u->has_comp_dir = true;
    }
  } else if (u64 b; value_address(cx, *u, low, b)) {
    u->base = b;
  }
  Bytes name;
  if (dwo_name.cls != Cls::None && value_string(cx, *u, dwo_name, name)) u->dwo_name = name;
  Bytes dir;
  if (comp_dir.cls != Cls::None && value_string(cx, *u, comp_dir, dir)) {
    u->comp_dir = dir;
    u->has_comp_dir = true;
  }
  // A unit's ranges are one contiguous run in cx.unit_ranges, given by first index and count. A
  // split unit gets an empty run.
  u->ranges_first = static_cast<u32>(cx.unit_ranges.len());
  if (!u->is_split) {
    for_each_range(cx, *u, low, high, ranges, [&](u64 b, u64 e) {
      cx.unit_ranges.push(AddrRange{b, e});
    });
  }
  // Looked up afresh after calls that were handed cx, so the final writes don't rely on an earlier
  // pointer.
  u = &cx.units[ui];
  u->ranges_count = static_cast<u32>(cx.unit_ranges.len()) - u->ranges_first;
  u->root_state = 1;
  // A split unit's DW_AT_call_file numbers name files of the package's line
  // table contribution, which holds only a header.
  if (u->is_split && !u->has_stmt_list && cx.sets[u->set].line.len > 0) {
    u->stmt_list = 0;
    u->has_stmt_list = true;
  }
  return true;
}

u32 unit_lines(Context& cx, u32 ui) {
  if (!ensure_root(cx, ui)) return NONE;
  Unit& u = cx.units[ui];
  // A repeated call returns the stored result, which is still NONE if the first attempt found no
  // table.
  if (u.lines_state) return u.lines;
  u.lines_state = 1;
  if (!u.has_stmt_list) return NONE;
  // line_table gets a copy and the result is stored by index, so neither depends on cx.units
  // keeping its storage in place.
  Unit copy = u;
  u32 lt = line_table(cx, copy.set, copy.stmt_list, copy);
  cx.units[ui].lines = lt;
  return lt;
}

u32 unit_at(Context& cx, u32 set, u64 offset) {
  if (set == SET_MAIN) return unit_range_of(cx, cx.info_first, cx.info_count, offset);
  if (set == SET_SUP) return unit_range_of(cx, cx.sup_first, cx.sup_count, offset);
  return NONE;
}

u32 find_unit(Context& cx, u64 address) {
  if (!cx.aranges_read) read_aranges(cx);
  // .debug_aranges names a candidate; it is used only if the unit's own
  // ranges agree.
  {
    const ARange* a = cx.aranges.data();
    usize lo = 0, hi = cx.aranges.len();
    while (lo < hi) {
      usize mid = lo + (hi - lo) / 2;
      if (a[mid].begin <= address)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Ranges may overlap, so up to four entries starting at or before the address are tried,
    // nearest start first; lo > k keeps the index from going below zero.
    for (usize k = 0; k < 4 && lo > k; ++k) {
      const ARange& e = a[lo - 1 - k];
      if (address >= e.end) continue;
      u32 ui = unit_range_of(cx, cx.info_first, cx.info_count, e.info_offset);
      // The entry must name the exact start of a unit, not just an offset inside one.
      if (ui != NONE && cx.units[ui].offset == e.info_offset && unit_covers(cx, ui, address))
        return ui;
    }
  }
  // This fallback reads the root of each unit in the main file, and sometimes its line table, so
  // it is put off until the aranges fail.
  if (!cx.unit_index_built) build_unit_index(cx);
  const UnitRange* x = cx.unit_index.data();
  usize lo = 0, hi = cx.unit_index.len();
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (x[mid].begin <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The nearest start wins, so an inner range beats the one around it. With A at [0x1000, 0x5000)
  // and B at [0x2000, 0x2100), 0x2050 gives B, while 0x3000 fails B's end and falls back to A.
  for (usize k = 0; k < 16 && lo > k; ++k) {
    const UnitRange& e = x[lo - 1 - k];
    if (address < e.end) return e.unit;
  }
  return NONE;
}

namespace {

// The sections of a skeleton's split unit from the package's contributions;
// false when the package does not hold it.
bool package_sections(Context& cx, u64 dwo_id, Sections& s) {
  if (!cx.has_package) return false;
  u32 row = package_row(cx.cu_index, dwo_id);
  if (row == 0) return false;
  const Sections& dwo = cx.package.dwo;
  const PackageIndex& ix = cx.cu_index;
  auto slice = [&](Bytes whole, u32 kind) {
    u64 off, size;
    // Comparing size with whole.len - off avoids the overflow that off + size could have. A
    // missing or out-of-bounds contribution becomes an empty section.
    if (!package_contribution(ix, row, kind, off, size) || off > whole.len ||
        size > whole.len - off)
      return Bytes();
    return whole.sub(static_cast<usize>(off), static_cast<usize>(off + size));
  };
  s = Sections{};
  s.info = slice(dwo.info, DW_SECT_INFO);
  s.abbrev = slice(dwo.abbrev, DW_SECT_ABBREV);
  s.line = slice(dwo.line, DW_SECT_LINE);
  s.str_offsets = slice(dwo.str_offsets, DW_SECT_STR_OFFSETS);
  if (ix.version >= 5) {
    s.loclists = slice(dwo.loclists, DW_SECT_LOCLISTS);
    s.rnglists = slice(dwo.rnglists, DW_SECT_RNGLISTS);
  } else {
    s.loc = slice(dwo.loc, DW_SECT_LOCLISTS);
  }
  // Strings are shared by the whole package, so this section is not sliced.
  s.str = dwo.str;
  return s.info.len > 0;
}

}  // namespace

// Finds, registers and links the split unit of skeleton ui. Call ensure_root on ui first: before
// version 5 the dwo id comes only from the root DIE, and a call without it records NONE for good.
u32 split_unit(Context& cx, u32 ui) {
  Unit& sk = cx.units[ui];
  if (sk.split_state) return sk.split;
  sk.split_state = 1;
  if (!sk.has_dwo_id) return NONE;
  Sections s;
  if (!package_sections(cx, sk.dwo_id, s)) {
    // A .dwo file of its own, found by whoever built the context.
    if (!cx.dwo_loader) return NONE;
    Bytes dir = sk.has_comp_dir ? sk.comp_dir : Bytes();
    const Sections* file = cx.dwo_loader(cx.dwo_data, dir, sk.dwo_name, sk.dwo_id);
    if (!file || file->info.len == 0) return NONE;
    s = *file;
  }
  const Sections& main = cx.sets[SET_MAIN];
  // The split unit's address indexes refer to the address table in the main file.
  s.addr = main.addr;
  s.ranges = main.ranges;  // pre-standard split units use the skeleton's file

  // The compile unit of the contribution or file; type units may come first.
  Unit u;
  u64 offset = 0, next = 0;
  bool found = false;
  while (offset < s.info.len && !found) {
    bool ok = read_header(s.info, SEC_INFO, offset, u, next);
    if (next <= offset) break;
    found = ok && (u.version < 5 || u.unit_type == DW_UT_SPLIT_COMPILE);
    offset = next;
  }
  // A version 5 id is in the header and can be compared before anything is registered; older units
  // are compared after their root is read.
  if (!found || (u.version >= 5 && u.dwo_id != cx.units[ui].dwo_id)) return NONE;
  u32 set = static_cast<u32>(cx.sets.len());
  cx.sets.push(s);
  u.set = set;
  u.is_split = true;
  // In a split unit this field points back to the skeleton; ensure_root needs it to copy the
  // address bases.
  u.split = ui;
  u32 index = static_cast<u32>(cx.units.len());
  cx.units.push(u);
  if (!ensure_root(cx, index)) return NONE;
  const Unit& su = cx.units[index];
  if (su.version < 5 && (!su.has_dwo_id || su.dwo_id != cx.units[ui].dwo_id)) return NONE;
  // Linked only once the ids match. It is written by index because the push above may have moved
  // the units, leaving sk dangling.
  cx.units[ui].split = index;
  return index;
}

}  // namespace orva::backtrace::symbolize::dwarf
