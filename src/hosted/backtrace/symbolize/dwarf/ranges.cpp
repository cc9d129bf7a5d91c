// Address ranges of a DIE: DW_AT_low_pc with DW_AT_high_pc (address or
// length), .debug_ranges lists (before version 5) and .debug_rnglists lists
// with every entry kind.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

u64 max_address(u8 addr_size) { return addr_size >= 8 ? ~u64{0} : (u64{1} << (8 * addr_size)) - 1; }

void emit(RangeSink sink, u64 begin, u64 end) {
  if (begin < end) sink.fn(sink.data, begin, end);
}

// Pre-standard lists: address pairs relative to the base, a pair whose first
// member is the largest address selects a new base, (0, 0) ends the list.
void debug_ranges(Context& cx, const Unit& u, u64 offset, RangeSink sink) {
  Reader r(cx.sets[u.set].ranges, offset);
  usize start = r.pos();
  u64 base = u.base;
  u64 top = max_address(u.addr_size);
  while (r.more()) {
    u64 b = r.uint(u.addr_size);
    u64 e = r.uint(u.addr_size);
    if (!r.ok()) break;
    if (b == 0 && e == 0) break;
    if (b == top) {
      base = e;
      continue;
    }
    emit(sink, base + b, base + e);
  }
  cx.charge(r.pos() - start);
}

bool indexed_address(const Context& cx, const Unit& u, u64 index, u64& out) {
  Value v{Cls::Addrx, index, Bytes()};
  return value_address(cx, u, v, out);
}

void debug_rnglists(Context& cx, const Unit& u, u64 offset, RangeSink sink) {
  Reader r(cx.sets[u.set].rnglists, offset);
  usize start = r.pos();
  u64 base = u.base;
  while (r.more()) {
    u8 kind = r.u8_();
    u64 a = 0, b = 0;
    switch (kind) {
      case DW_RLE_END_OF_LIST:
        cx.charge(r.pos() - start);
        return;
      case DW_RLE_BASE_ADDRESSX:
        if (!indexed_address(cx, u, r.uleb(), base)) r.fail();
        break;
      case DW_RLE_STARTX_ENDX:
        a = r.uleb();
        b = r.uleb();
        if (r.ok() && indexed_address(cx, u, a, a) && indexed_address(cx, u, b, b))
          emit(sink, a, b);
        break;
      case DW_RLE_STARTX_LENGTH:
        a = r.uleb();
        b = r.uleb();
        if (r.ok() && indexed_address(cx, u, a, a)) emit(sink, a, a + b);
        break;
      case DW_RLE_OFFSET_PAIR:
        a = r.uleb();
        b = r.uleb();
        if (r.ok()) emit(sink, base + a, base + b);
        break;
      case DW_RLE_BASE_ADDRESS:
        base = r.uint(u.addr_size);
        break;
      case DW_RLE_START_END:
        a = r.uint(u.addr_size);
        b = r.uint(u.addr_size);
        if (r.ok()) emit(sink, a, b);
        break;
      case DW_RLE_START_LENGTH:
        a = r.uint(u.addr_size);
        b = r.uleb();
        if (r.ok()) emit(sink, a, a + b);
        break;
      default:
        r.fail();
        break;
    }
  }
  cx.charge(r.pos() - start);
}

}  // namespace

void die_ranges(Context& cx, const Unit& u, const Value& low, const Value& high,
                const Value& ranges, RangeSink sink) {
  if (ranges.cls != Cls::None) {
    u64 offset = ranges.u;
    if (u.version >= 5) {
      if (ranges.cls == Cls::Rnglistx) {
        // An index into the offset table that follows the list header; the
        // offsets found there are relative to the same base.
        u64 width = u.dwarf64 ? 8 : 4;
        if (offset > (~u64{0} - u.rnglists_base) / width) return;
        Reader r(cx.sets[u.set].rnglists, u.rnglists_base + offset * width);
        u64 rel = r.offset(u.dwarf64);
        if (!r.ok()) return;
        offset = u.rnglists_base + rel;
      } else if (ranges.cls != Cls::SecOffset && ranges.cls != Cls::Const) {
        return;
      }
      debug_rnglists(cx, u, offset, sink);
    } else {
      if (ranges.cls != Cls::SecOffset && ranges.cls != Cls::Const) return;
      // Split units of pre-standard split DWARF state their lists relative to
      // the skeleton's DW_AT_GNU_ranges_base.
      if (u.is_split) offset += u.ranges_base;
      debug_ranges(cx, u, offset, sink);
    }
    return;
  }
  u64 begin;
  if (!value_address(cx, u, low, begin)) return;
  u64 end;
  if (high.cls == Cls::Const || high.cls == Cls::Sconst) {
    end = begin + high.u;
  } else if (!value_address(cx, u, high, end)) {
    return;
  }
  emit(sink, begin, end);
}

}  // namespace orva::backtrace::symbolize::dwarf
