// The function index of a unit: every subprogram with code and, nested in
// it, every inlined call with its call site, kept in DIE order so that the
// chain covering an address is found by descending the tree. Names are read
// only for the frames reported.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/sort.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

// Saturates instead of cutting off high bits: 0x100000005 becomes 0xffffffff, not a believable 5.
u32 clamp32(u64 v) { return v > 0xffffffffu ? 0xffffffffu : static_cast<u32>(v); }

// An open DIE with children that the walk must close.
struct Open {
  // Depth of the DIE itself, taken before its children raise the count, so the null entry that
  // ends its children brings the walk back to this number.
  u32 depth;
  u32 index;  // Func or Inlined record
  // Restored on closing, so that inlined calls following a nested function count for the outer one
  // again.
  u32 prev_func;
  bool is_func;
};

// Longest abstract-origin / specification chain followed for a name.
constexpr int MAX_NAME_HOPS = 16;

}  // namespace

// Walks the unit's DIEs once, without recursion, and appends to arrays shared by all units; the
// unit keeps only where its slices start and how long they are. Functions and inlined calls stay
// in DIE order, which is what lets find_frames skip whole subtrees by index.
void ensure_functions(Context& cx, u32 ui) {
  if (cx.units[ui].funcs_state) return;
  // Set before any work, so a unit that fails or exceeds the budget is not tried again on each
  // query.
  cx.units[ui].funcs_state = 1;
  cx.units[ui].funcs_first = static_cast<u32>(cx.funcs.len());
  cx.units[ui].franges_first = static_cast<u32>(cx.franges.len());
  if (!ensure_root(cx, ui)) return;
  const Unit u = cx.units[ui];
  if (!cx.charge(u.end - u.die)) return;

  Reader r(section_of(cx, u), u.die);
  Reader d = r.split(u.end - u.die);
  UnitParams p = params_of(u);
  Vec<Open> open;
  u32 depth = 0;
  u32 cur_func = NONE;
  while (d.more()) {
    // `d` starts at the root DIE, so its position is turned back into a section offset, the form
    // die_name expects.
    u64 die = u.die + d.pos();
    u64 code = d.uleb();
    if (!d.ok()) break;
    if (code == 0) {
      if (depth == 0) continue;  // padding after the root's children
      --depth;
      // Only recorded DIEs are on the stack. If a function at depth 1 holds an unrecorded block at
      // depth 2, the block's null entry brings the depth to 2 and pops nothing; the next one
      // brings it to 1 and closes the function.
      if (!open.is_empty() && open[open.len() - 1].depth == depth) {
        Open o = open[open.len() - 1];
        open.set_len(open.len() - 1);
        if (o.is_func) {
          cx.funcs[o.index].inl_end = static_cast<u32>(cx.inls.len());
          cur_func = o.prev_func;
        } else {
          // One past the last call nested in this one, so a lookup that misses this call can step
          // over everything inside it.
          cx.inls[o.index].next = static_cast<u32>(cx.inls.len());
        }
      }
      continue;
    }
    const Abbrev* a = find_abbrev(cx, u.abbrevs, code);
    if (!a) break;
    u32 a_index = static_cast<u32>(a - cx.abbrevs.data());
    bool is_sub = a->tag == DW_TAG_SUBPROGRAM;
    bool is_inl = a->tag == DW_TAG_INLINED_SUBROUTINE && cur_func != NONE;
    bool children = a->children;
    u32 made = NONE;
    bool made_func = false;
    if (is_sub || is_inl) {
      Value low{Cls::None, 0, Bytes()}, high = low, ranges = low;
      // Zero stands for an absent call site; find_frames reports a zero line or column as None.
      u64 call_file = 0, call_line = 0, call_column = 0;
      u32 first = a->first, count = a->count;
      for (u32 i = 0; i < count && d.ok(); ++i) {
        const AttrSpec& s = cx.specs[first + i];
        Value v;
        if (!read_value(d, p, s.form, s.implicit, v)) break;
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
          case DW_AT_CALL_FILE:
            value_uint(v, call_file);
            break;
          case DW_AT_CALL_LINE:
            value_uint(v, call_line);
            break;
          case DW_AT_CALL_COLUMN:
            value_uint(v, call_column);
            break;
          default:
            break;
        }
      }
      if (!d.ok()) break;
      if (is_sub) {
        // The index is fixed before the record exists because the ranges need it first. It stays
        // right only because the function is pushed exactly when a range was added.
        u32 fi = static_cast<u32>(cx.funcs.len());
        usize before = cx.franges.len();
        for_each_range(cx, u, low, high, ranges, [&](u64 b, u64 e) {
          cx.franges.push(FuncRange{b, e, fi});
        });
        if (cx.franges.len() > before) {
          u32 inl = static_cast<u32>(cx.inls.len());
          cx.funcs.push(Func{die, inl, inl});
          made = fi;
          made_func = true;
        }
      } else {
        u32 ii = static_cast<u32>(cx.inls.len());
        u32 rf = static_cast<u32>(cx.inl_ranges.len());
        for_each_range(cx, u, low, high, ranges, [&](u64 b, u64 e) {
          cx.inl_ranges.push(AddrRange{b, e});
        });
        u32 rc = static_cast<u32>(cx.inl_ranges.len()) - rf;
        // Stored even when it has no ranges, unlike a function. `ii + 1` is the right `next` for a
        // call without children, and closing the DIE replaces it otherwise.
        cx.inls.push(Inlined{die, ii + 1, clamp32(call_file), clamp32(call_line),
                             clamp32(call_column), rf, rc});
        made = ii;
      }
    } else if (!skip_attrs(cx, d, u, a_index)) {
      break;
    }
    if (children) {
      if (made != NONE) {
        open.push(Open{depth, made, cur_func, made_func});
        if (made_func) cur_func = made;
      }
      // Counted for unrecorded DIEs too, since each list of children ends in its own null entry.
      ++depth;
    } else if (made_func) {
      cx.funcs[made].inl_end = static_cast<u32>(cx.inls.len());
    }
  }
  // A unit cut short leaves DIEs open: close them where the walk stopped.
  while (!open.is_empty()) {
    Open o = open[open.len() - 1];
    open.set_len(open.len() - 1);
    if (o.is_func)
      cx.funcs[o.index].inl_end = static_cast<u32>(cx.inls.len());
    else
      cx.inls[o.index].next = static_cast<u32>(cx.inls.len());
  }
  Unit& w = cx.units[ui];
  w.funcs_count = static_cast<u32>(cx.funcs.len()) - w.funcs_first;
  w.franges_count = static_cast<u32>(cx.franges.len()) - w.franges_first;
  // Sorts this unit's slice only, for the binary search in find_function. Each range carries its
  // function's index, so the order of `cx.funcs` is not disturbed.
  sort_if_needed(cx.franges.data() + w.franges_first, w.franges_count,
                 [](const FuncRange& a, const FuncRange& b) { return a.begin < b.begin; });
}

// Needs ensure_functions to have run for the unit, and returns an index into `cx.funcs` or NONE.
u32 find_function(const Context& cx, const Unit& u, u64 address) {
  const FuncRange* x = cx.franges.data() + u.franges_first;
  usize lo = 0, hi = u.franges_count;
  // Ends with `lo` as the number of ranges beginning at or below the address. For begins 0x10,
  // 0x20 and 0x30 and address 0x25, `lo` is 2 and the first candidate is the range at 0x20.
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (x[mid].begin <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Functions do not overlap in sane input; a few predecessors are checked
  // in case a nested or duplicated one hides the right one.
  for (usize k = 0; k < 16 && lo > k; ++k) {
    // Going backwards tries the closest begin first, so a nested function wins over the one around
    // it.
    const FuncRange& f = x[lo - 1 - k];
    if (address < f.end) return f.func;
  }
  return NONE;
}

namespace {

// Resolves a reference attribute to (unit, DIE offset).
bool follow(Context& cx, u32 ui, const Value& v, u32& out_unit, u64& out_die) {
  const Unit& u = cx.units[ui];
  switch (v.cls) {
    case Cls::Ref: {
      // Compared with the unit's length before adding, so the sum cannot leave the unit. In a unit
      // at 0x100, a value of 0x2a names the DIE at 0x12a.
      if (v.u >= u.end - u.offset) return false;
      out_unit = ui;
      out_die = u.offset + v.u;
      return out_die >= u.die;
    }
    case Cls::RefAddr:
      if (u.is_split) {
        // A split unit is alone in its contribution.
        if (v.u < u.offset || v.u >= u.end) return false;
        out_unit = ui;
      } else {
        out_unit = u.section == SEC_INFO ? unit_at(cx, u.set, v.u) : NONE;
      }
      out_die = v.u;
      break;
    case Cls::RefSup:
      out_unit = cx.has_sup ? unit_at(cx, SET_SUP, v.u) : NONE;
      out_die = v.u;
      break;
    default:
      return false;
  }
  // An offset that lands in a unit's header, before its root DIE, is no DIE and is refused.
  return out_unit != NONE && out_die >= cx.units[out_unit].die;
}

}  // namespace

// Follows origin and specification links until some DIE has a linkage name. Failing that, the
// plain name nearest the starting DIE is returned, or None. A broken link or unreadable DIE just
// ends the search with what was found so far.
Option<Bytes> die_name(Context& cx, u32 ui, u64 die) {
  Option<Bytes> plain;
  // The bound also ends chains that loop back on themselves.
  for (int hop = 0; hop < MAX_NAME_HOPS; ++hop) {
    // Repeated on each hop because a link may lead into another unit, whose own abbreviations and
    // string bases are then needed.
    if (!ensure_root(cx, ui)) break;
    const Unit& u = cx.units[ui];
    Reader r(section_of(cx, u), die);
    Reader d = r.split(u.end > die ? u.end - die : 0);
    const Abbrev* a = find_abbrev(cx, u.abbrevs, d.uleb());
    if (!d.ok() || !a) break;
    UnitParams p = params_of(u);
    Value origin{Cls::None, 0, Bytes()}, spec = origin;
    Option<Bytes> linkage;
    for (u32 i = 0; i < a->count; ++i) {
      const AttrSpec& s = cx.specs[a->first + i];
      Value v;
      if (!read_value(d, p, s.form, s.implicit, v)) break;
      Bytes text;
      switch (s.name) {
        case DW_AT_LINKAGE_NAME:
        case DW_AT_MIPS_LINKAGE_NAME:
          if (value_string(cx, u, v, text)) linkage = text;
          break;
        case DW_AT_NAME:
          if (plain.is_none() && value_string(cx, u, v, text)) plain = text;
          break;
        case DW_AT_ABSTRACT_ORIGIN:
          origin = v;
          break;
        case DW_AT_SPECIFICATION:
          spec = v;
          break;
        default:
          break;
      }
    }
    if (linkage.is_some()) return linkage;
    // An out-of-line or inlined copy points to its abstract instance, which may in turn point to
    // the declaration that carries the name.
    const Value& next = origin.cls != Cls::None ? origin : spec;
    if (next.cls == Cls::None) break;
    u32 nu;
    u64 nd;
    if (!follow(cx, ui, next, nu, nd)) break;
    ui = nu;
    die = nd;
  }
  return plain;
}

}  // namespace orva::backtrace::symbolize::dwarf
