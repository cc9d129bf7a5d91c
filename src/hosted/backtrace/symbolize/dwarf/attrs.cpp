// Attribute values: decoding every form, and turning string, address and
// constant classes into their values through the unit's bases.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {
// DW_FORM_indirect may name another indirect form; a chain longer than this
// is taken as corrupt.
constexpr int MAX_INDIRECT = 4;
}  // namespace

// Reads one value and leaves the cursor just past it, so a DIE's attributes must be read in the
// order the abbreviation lists them. Only the encoding is undone here: offsets and indexes stay
// raw in `v.u`, tagged with a class that value_string, value_address or a reference lookup
// resolves later. Both payload fields are cleared first so that a reused Value carries nothing
// over from the attribute before.
bool read_value(Reader& r, UnitParams p, u32 form, i64 implicit, Value& v) {
  v.b = Bytes();
  v.u = 0;
  // Only DW_FORM_INDIRECT comes round again. The bound allows five passes: four indirect forms and
  // then a real one still decode, while a fifth indirect form leaves the loop and fails.
  for (int hop = 0; hop <= MAX_INDIRECT; ++hop) {
    switch (form) {
      case DW_FORM_ADDR:
        v.cls = Cls::Addr;
        v.u = r.uint(p.addr_size);
        return r.ok();
      case DW_FORM_BLOCK2:
        v.cls = Cls::Block;
        v.b = r.bytes(r.u16_());
        return r.ok();
      case DW_FORM_BLOCK4:
        v.cls = Cls::Block;
        v.b = r.bytes(r.u32_());
        return r.ok();
      case DW_FORM_DATA2:
        v.cls = Cls::Const;
        v.u = r.u16_();
        return r.ok();
      case DW_FORM_DATA4:
        v.cls = Cls::Const;
        v.u = r.u32_();
        return r.ok();
      case DW_FORM_DATA8:
        v.cls = Cls::Const;
        v.u = r.u64_();
        return r.ok();
      // Sixteen bytes do not fit `v.u`, so the value is kept as a block and value_uint refuses it
      // although the form is a constant.
      case DW_FORM_DATA16:
        v.cls = Cls::Block;
        v.b = r.bytes(16);
        return r.ok();
      case DW_FORM_STRING:
        v.cls = Cls::Str;
        v.b = r.cstr();
        return r.ok();
      case DW_FORM_BLOCK:
      case DW_FORM_EXPRLOC:
        v.cls = Cls::Block;
        v.b = r.bytes(r.uleb());
        return r.ok();
      case DW_FORM_BLOCK1:
        v.cls = Cls::Block;
        v.b = r.bytes(r.u8_());
        return r.ok();
      case DW_FORM_DATA1:
        v.cls = Cls::Const;
        v.u = r.u8_();
        return r.ok();
      case DW_FORM_FLAG:
        v.cls = Cls::Flag;
        v.u = r.u8_();
        return r.ok();
      // The sign survives as a 64-bit two's complement pattern: -1 is stored as
      // 0xffffffffffffffff.
      case DW_FORM_SDATA:
        v.cls = Cls::Sconst;
        v.u = static_cast<u64>(r.sleb());
        return r.ok();
      case DW_FORM_STRP:
        v.cls = Cls::Strp;
        v.u = r.offset(p.dwarf64);
        return r.ok();
      case DW_FORM_UDATA:
        v.cls = Cls::Const;
        v.u = r.uleb();
        return r.ok();
      case DW_FORM_REF_ADDR:
        // Version 2 wrote these with the size of an address.
        v.cls = Cls::RefAddr;
        v.u = p.version <= 2 ? r.uint(p.addr_size) : r.offset(p.dwarf64);
        return r.ok();
      // The DW_FORM_REF1 to DW_FORM_REF8 and DW_FORM_REF_UDATA values count from the start of the
      // unit, whereas DW_FORM_REF_ADDR counts from the start of the section. The separate classes
      // keep the two from being mixed up.
      case DW_FORM_REF1:
        v.cls = Cls::Ref;
        v.u = r.u8_();
        return r.ok();
      case DW_FORM_REF2:
        v.cls = Cls::Ref;
        v.u = r.u16_();
        return r.ok();
      case DW_FORM_REF4:
        v.cls = Cls::Ref;
        v.u = r.u32_();
        return r.ok();
      case DW_FORM_REF8:
        v.cls = Cls::Ref;
        v.u = r.u64_();
        return r.ok();
      case DW_FORM_REF_UDATA:
        v.cls = Cls::Ref;
        v.u = r.uleb();
        return r.ok();
      case DW_FORM_INDIRECT:
        // The real form number precedes the value in the DIE itself, so the size can differ from
        // one DIE to the next even under the same abbreviation.
        form = static_cast<u32>(r.uleb());
        if (!r.ok()) return false;
        if (form == DW_FORM_IMPLICIT_CONST) {
          // The constant would live in the abbreviation, which has none.
          r.fail();
          return false;
        }
        continue;
      case DW_FORM_SEC_OFFSET:
        v.cls = Cls::SecOffset;
        v.u = r.offset(p.dwarf64);
        return r.ok();
      // No byte is stored: being listed in the abbreviation is what makes the flag true.
      case DW_FORM_FLAG_PRESENT:
        v.cls = Cls::Flag;
        v.u = 1;
        return true;
      case DW_FORM_STRX:
      case DW_FORM_GNU_STR_INDEX:
        v.cls = Cls::Strx;
        v.u = r.uleb();
        return r.ok();
      case DW_FORM_STRX1:
        v.cls = Cls::Strx;
        v.u = r.u8_();
        return r.ok();
      case DW_FORM_STRX2:
        v.cls = Cls::Strx;
        v.u = r.u16_();
        return r.ok();
      case DW_FORM_STRX3:
        v.cls = Cls::Strx;
        v.u = r.uint(3);
        return r.ok();
      case DW_FORM_STRX4:
        v.cls = Cls::Strx;
        v.u = r.u32_();
        return r.ok();
      case DW_FORM_ADDRX:
      case DW_FORM_GNU_ADDR_INDEX:
        v.cls = Cls::Addrx;
        v.u = r.uleb();
        return r.ok();
      case DW_FORM_ADDRX1:
        v.cls = Cls::Addrx;
        v.u = r.u8_();
        return r.ok();
      case DW_FORM_ADDRX2:
        v.cls = Cls::Addrx;
        v.u = r.u16_();
        return r.ok();
      case DW_FORM_ADDRX3:
        v.cls = Cls::Addrx;
        v.u = r.uint(3);
        return r.ok();
      case DW_FORM_ADDRX4:
        v.cls = Cls::Addrx;
        v.u = r.u32_();
        return r.ok();
      case DW_FORM_REF_SUP4:
        v.cls = Cls::RefSup;
        v.u = r.u32_();
        return r.ok();
      case DW_FORM_REF_SUP8:
        v.cls = Cls::RefSup;
        v.u = r.u64_();
        return r.ok();
      case DW_FORM_GNU_REF_ALT:
        v.cls = Cls::RefSup;
        v.u = r.offset(p.dwarf64);
        return r.ok();
      case DW_FORM_STRP_SUP:
      case DW_FORM_GNU_STRP_ALT:
        v.cls = Cls::StrpSup;
        v.u = r.offset(p.dwarf64);
        return r.ok();
      case DW_FORM_LINE_STRP:
        v.cls = Cls::LineStrp;
        v.u = r.offset(p.dwarf64);
        return r.ok();
      case DW_FORM_REF_SIG8:
        v.cls = Cls::RefSig;
        v.u = r.u64_();
        return r.ok();
      // The value comes from the abbreviation through `implicit`, and the cursor must not move.
      case DW_FORM_IMPLICIT_CONST:
        v.cls = Cls::Sconst;
        v.u = static_cast<u64>(implicit);
        return true;
      case DW_FORM_LOCLISTX:
        v.cls = Cls::Loclistx;
        v.u = r.uleb();
        return r.ok();
      case DW_FORM_RNGLISTX:
        v.cls = Cls::Rnglistx;
        v.u = r.uleb();
        return r.ok();
      default:
        // An unknown form has an unknown size: nothing after it can be read.
        r.fail();
        return false;
    }
  }
  r.fail();
  return false;
}

// Bytes a form takes in a DIE, or NONE when that depends on the data (LEB128 numbers, strings,
// blocks, indirect forms) or the form is unknown. Each size must match what read_value consumes,
// because skip_attrs jumps by their sum and one wrong entry would misplace every DIE after it.
u32 form_size(UnitParams p, u32 form) {
  u32 off = p.dwarf64 ? 8 : 4;
  switch (form) {
    case DW_FORM_ADDR:
      return p.addr_size;
    case DW_FORM_DATA1:
    case DW_FORM_REF1:
    case DW_FORM_FLAG:
    case DW_FORM_STRX1:
    case DW_FORM_ADDRX1:
      return 1;
    case DW_FORM_DATA2:
    case DW_FORM_REF2:
    case DW_FORM_STRX2:
    case DW_FORM_ADDRX2:
      return 2;
    case DW_FORM_STRX3:
    case DW_FORM_ADDRX3:
      return 3;
    case DW_FORM_DATA4:
    case DW_FORM_REF4:
    case DW_FORM_REF_SUP4:
    case DW_FORM_STRX4:
    case DW_FORM_ADDRX4:
      return 4;
    case DW_FORM_DATA8:
    case DW_FORM_REF8:
    case DW_FORM_REF_SIG8:
    case DW_FORM_REF_SUP8:
      return 8;
    case DW_FORM_DATA16:
      return 16;
    case DW_FORM_STRP:
    case DW_FORM_SEC_OFFSET:
    case DW_FORM_STRP_SUP:
    case DW_FORM_LINE_STRP:
    case DW_FORM_GNU_REF_ALT:
    case DW_FORM_GNU_STRP_ALT:
      return off;
    case DW_FORM_REF_ADDR:
      return p.version <= 2 ? p.addr_size : off;
    // Zero is a real size here, unlike NONE, so these forms do not force an abbreviation onto the
    // slow path.
    case DW_FORM_FLAG_PRESENT:
    case DW_FORM_IMPLICIT_CONST:
      return 0;
    default:
      return NONE;
  }
}

// A unit's offsets only make sense in the section it was found in, so DIE readers must take their
// bytes from here.
Bytes section_of(const Context& cx, const Unit& u) {
  const Sections& s = cx.sets[u.set];
  return u.section == SEC_TYPES ? s.types : s.info;
}

// Turns any string class into its bytes, and gives false for other classes or when a lookup fails.
bool value_string(const Context& cx, const Unit& u, const Value& v, Bytes& out) {
  const Sections& s = cx.sets[u.set];
  switch (v.cls) {
    case Cls::Str:
      out = v.b;
      return true;
    case Cls::Strp:
      return string_at(s.str, v.u, out);
    case Cls::LineStrp:
      return string_at(s.line_str, v.u, out);
    // The offset points into the supplementary file's strings, not those of the unit's own set.
    case Cls::StrpSup:
      if (!cx.has_sup) return false;
      return string_at(cx.sets[SET_SUP].str, v.u, out);
    case Cls::Strx: {
      u64 width = u.dwarf64 ? 8 : 4;
      // Dividing instead of multiplying keeps the test itself from wrapping. Without it a huge
      // index could wrap round to a small offset and pick an unrelated slot.
      if (v.u > (~u64{0} - u.str_offsets_base) / width) return false;
      // Two steps: the index picks a slot in the offsets table, and the slot holds the string's
      // offset. With base 8, index 3 and 4-byte slots, the slot is read at 8 + 3 * 4 = 20.
      Reader r(s.str_offsets, u.str_offsets_base + v.u * width);
      u64 off = r.offset(u.dwarf64);
      return r.ok() && string_at(s.str, off, out);
    }
    default:
      return false;
  }
}

bool value_address(const Context& cx, const Unit& u, const Value& v, u64& out) {
  if (v.cls == Cls::Addr) {
    out = v.u;
    return true;
  }
  if (v.cls != Cls::Addrx) return false;
  u64 width = u.addr_size;
  if (v.u > (~u64{0} - u.addr_base) / width) return false;
  Reader r(cx.sets[u.set].addr, u.addr_base + v.u * width);
  out = r.uint(u.addr_size);
  return r.ok();
}

// On false `out` is left alone, so a caller's default stands; ensure_functions relies on this for
// call sites. A negative constant comes out as its large unsigned pattern.
bool value_uint(const Value& v, u64& out) {
  if (v.cls != Cls::Const && v.cls != Cls::Sconst) return false;
  out = v.u;
  return true;
}

// Moves past one DIE's attributes; the cursor must stand just after the abbreviation code. The
// summed size is cached in the abbreviation, so later DIEs using it cost a single skip.
bool skip_attrs(Context& cx, Reader& r, const Unit& u, u32 abbrev_index) {
  Abbrev& a = cx.abbrevs[abbrev_index];
  // The key packs the unit properties that form_size depends on. The top bit keeps it from being
  // zero. Version 5 with 8-byte addresses and 32-bit offsets gives 0x88, and version 2 with 4-byte
  // addresses gives 0xa4.
  u8 key = static_cast<u8>(0x80 | (u.addr_size & 0x0f) | (u.dwarf64 ? 0x10 : 0) |
                           (u.version <= 2 ? 0x20 : 0));
  if (a.fixed_key != key) {
    u32 total = 0;
    UnitParams p = params_of(u);
    for (u32 i = 0; i < a.count; ++i) {
      u32 n = form_size(p, cx.specs[a.first + i].form);
      if (n == NONE) {
        // One variable form spoils the whole sum. NONE is cached as well, so the forms are not
        // examined again for the same key.
        total = NONE;
        break;
      }
      // With 32-bit offsets, DW_FORM_DATA1, DW_FORM_STRP and DW_FORM_FLAG_PRESENT add up to 1 + 4
      // + 0 = 5.
      total += n;
    }
    a.fixed_key = key;
    a.fixed_size = total;
  }
  if (a.fixed_size != NONE) {
    r.skip(a.fixed_size);
    return r.ok();
  }
  UnitParams p = params_of(u);
  Value v;
  for (u32 i = 0; i < a.count; ++i) {
    const AttrSpec& s = cx.specs[a.first + i];
    if (!read_value(r, p, s.form, s.implicit, v)) return false;
  }
  return true;
}

}  // namespace orva::backtrace::symbolize::dwarf
