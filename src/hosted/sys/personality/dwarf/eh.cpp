/*
 * Decodes a frame's exception table and turns an instruction pointer into an action and a landing
 * pad. find_eh_action moves one Reader through the header and then the call-site entries, and
 * opens a second Reader in the action table once an entry covers the instruction. The helpers
 * return false for encodings they cannot handle, while running out of bytes is recorded in the
 * Reader, so both signs have to be checked before a decoded value is used. A well-formed table
 * that does not cover the instruction yields Terminate, not failure.
 */
#include "hosted/sys/personality/dwarf/eh.hpp"

#include <cstring>

namespace orva::sys::personality::dwarf::eh {

namespace {

constexpr u8 DW_EH_PE_omit = 0xFF;
constexpr u8 DW_EH_PE_absptr = 0x00;
constexpr u8 DW_EH_PE_uleb128 = 0x01;
constexpr u8 DW_EH_PE_udata2 = 0x02;
constexpr u8 DW_EH_PE_udata4 = 0x03;
constexpr u8 DW_EH_PE_udata8 = 0x04;
constexpr u8 DW_EH_PE_sleb128 = 0x09;
constexpr u8 DW_EH_PE_sdata2 = 0x0A;
constexpr u8 DW_EH_PE_sdata4 = 0x0B;
constexpr u8 DW_EH_PE_sdata8 = 0x0C;

constexpr u8 DW_EH_PE_pcrel = 0x10;
constexpr u8 DW_EH_PE_textrel = 0x20;
constexpr u8 DW_EH_PE_datarel = 0x30;
constexpr u8 DW_EH_PE_funcrel = 0x40;
constexpr u8 DW_EH_PE_aligned = 0x50;
constexpr u8 DW_EH_PE_indirect = 0x80;

// Tables are byte streams with no alignment promise: every multi-byte read
// goes through memcpy.
struct Reader {
  const u8* p;
  const u8* end;  // null: unbounded
  // Once set, this stays set: a later, shorter read may still succeed, so one check after a group
  // of reads catches a failure in any of them.
  bool overrun = false;

  bool has(usize n) {
    // Compares against the bytes remaining instead of advancing the pointer first, so a huge
    // length cannot wrap past the end.
    if (end == nullptr || (p <= end && static_cast<usize>(end - p) >= n)) return true;
    overrun = true;
    return false;
  }
  template <typename T>
  T read() {
    T v{};
    if (!has(sizeof v)) return v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
  // The LEB128 value bits; `shift` and `last` are what sign extension needs.
  u64 read_leb128(unsigned& shift, u8& last) {
    u64 result = 0;
    shift = 0;
    do {
      if (!has(1)) {
        // Gives the caller a defined byte with a clear sign bit when the stream ends early.
        last = 0;
        break;
      }
      last = *p++;
      // Seven bits per byte, lowest group first: E5 8E 26 gives 101 + (14 << 7) + (38 << 14) =
      // 624485. Groups from bit 64 on are consumed but dropped, as shifting that far is undefined.
      if (shift < 64) result |= static_cast<u64>(last & 0x7F) << shift;
      shift += 7;
    } while (last & 0x80);
    return result;
  }
  u64 read_uleb128() {
    unsigned shift;
    u8 last;
    return read_leb128(shift, last);
  }
  i64 read_sleb128() {
    unsigned shift;
    u8 last;
    u64 result = read_leb128(shift, last);
    // Bit 0x40 of the last byte is the sign: the single byte 0x7E reads as 126 with shift 7, and
    // filling the bits above makes it -2.
    if (shift < 64 && (last & 0x40)) result |= ~static_cast<u64>(0) << shift;
    return static_cast<i64>(result);
  }
};

// The value part of an encoding (low four bits). False for an unknown format.
bool read_value(Reader& r, u8 format, usize* out) {
  switch (format) {
    case DW_EH_PE_absptr:
      *out = r.read<u64>();
      return true;
    case DW_EH_PE_uleb128:
      *out = r.read_uleb128();
      return true;
    case DW_EH_PE_udata2:
      *out = r.read<u16>();
      return true;
    case DW_EH_PE_udata4:
      *out = r.read<u32>();
      return true;
    case DW_EH_PE_udata8:
      *out = r.read<u64>();
      return true;
    case DW_EH_PE_sleb128:
      *out = static_cast<usize>(r.read_sleb128());
      return true;
    // Signed values widen through i64 to keep their sign: 0xFFF0 becomes -16, and adding it to a
    // base of 0x5000 wraps round to 0x4FF0.
    case DW_EH_PE_sdata2:
      *out = static_cast<usize>(static_cast<i64>(r.read<i16>()));
      return true;
    case DW_EH_PE_sdata4:
      *out = static_cast<usize>(static_cast<i64>(r.read<i32>()));
      return true;
    case DW_EH_PE_sdata8:
      *out = static_cast<usize>(r.read<i64>());
      return true;
    default:
      return false;
  }
}

// A full encoded pointer: value format, base and indirection. False when the
// encoding cannot be read here.
bool read_encoded_pointer(Reader& r, const EHContext& c, u8 encoding, usize* out) {
  if (encoding == DW_EH_PE_omit) return false;
  // The byte 0x1B, for instance, splits into format 0x0B, a signed four-byte value, and base 0x10,
  // relative to the value's own address.
  u8 format = encoding & 0x0F;
  u8 base_kind = encoding & 0x70;
  usize result;
  if (base_kind == DW_EH_PE_aligned) {
    if (format != DW_EH_PE_absptr) return false;
    usize a = reinterpret_cast<usize>(r.p);
    usize pad = ((a + 7) & ~static_cast<usize>(7)) - a;
    if (!r.has(pad)) return false;
    r.p += pad;
    result = r.read<u64>();
  } else {
    // Taken before the read moves the cursor, because a pc-relative value counts from its own
    // first byte.
    usize value_address = reinterpret_cast<usize>(r.p);
    if (!read_value(r, format, &result) || r.overrun) return false;
    usize base;
    switch (base_kind) {
      case DW_EH_PE_absptr:
        base = 0;
        break;
      case DW_EH_PE_pcrel:
        base = value_address;
        break;
      case DW_EH_PE_textrel:
        base = c.get_text_start(c.ctx);
        break;
      case DW_EH_PE_datarel:
        base = c.get_data_start(c.ctx);
        break;
      case DW_EH_PE_funcrel:
        if (c.func_start == 0) return false;
        base = c.func_start;
        break;
      default:
        return false;
    }
    // With no base to add, only a full machine word can be an address.
    if (base == 0 && base_kind != DW_EH_PE_pcrel && format != DW_EH_PE_absptr) return false;
    result += base;
  }
  if (r.overrun) return false;
  if (encoding & DW_EH_PE_indirect) {
    if (c.lsda_end != nullptr) return false;
    result = *reinterpret_cast<const usize*>(result);
  }
  *out = result;
  return true;
}

}  // namespace

bool find_eh_action(const u8* lsda, const EHContext& context, EHAction* out) {
  if (lsda == nullptr) {
    *out = {ActionKind::None, 0};
    return true;
  }
  Reader r{lsda, context.lsda_end};
  usize func_start = context.func_start;

  u8 lpad_base_encoding = r.read<u8>();
  usize lpad_base = func_start;
  if (lpad_base_encoding != DW_EH_PE_omit &&
      !read_encoded_pointer(r, context, lpad_base_encoding, &lpad_base))
    return false;

  u8 ttype_encoding = r.read<u8>();
  // The type table offset is read only to step past it; types are not matched here.
  if (ttype_encoding != DW_EH_PE_omit) r.read_uleb128();

  u8 call_site_encoding = r.read<u8>();
  u64 call_site_table_length = r.read_uleb128();
  if (r.overrun || !r.has(call_site_table_length)) return false;
  const u8* action_table = r.p + call_site_table_length;

  // Call-site values are read as plain formats without a base. With an empty table the encoding
  // does not matter, and the result is the same as when no entry matches.
  if (call_site_encoding & 0xF0) {
    if (call_site_table_length == 0) {
      *out = {ActionKind::Terminate, 0};
      return true;
    }
    return false;
  }

  usize ip = context.ip;
  while (r.p < action_table) {
    usize cs_start, cs_len, cs_lpad;
    if (!read_value(r, call_site_encoding, &cs_start) ||
        !read_value(r, call_site_encoding, &cs_len) || !read_value(r, call_site_encoding, &cs_lpad))
      return false;
    u64 cs_action_entry = r.read_uleb128();
    if (r.overrun) return false;
    // Relies on entries being sorted by start: once one begins beyond the instruction, no later
    // one can cover it.
    if (ip < func_start + cs_start) break;
    if (ip < func_start + cs_start + cs_len) {
      // Covered but without a landing pad: the unwinder may pass through this frame, unlike the
      // uncovered case below.
      if (cs_lpad == 0) {
        *out = {ActionKind::None, 0};
        return true;
      }
      usize lpad = lpad_base + cs_lpad;
      if (cs_action_entry == 0) {
        *out = {ActionKind::Cleanup, lpad};
        return true;
      }
      // Action entries are offsets plus one, because 0 already means cleanup only: entry 1 is the
      // table's first byte. The sign of the first record's index alone decides the kind.
      Reader action{action_table, context.lsda_end};
      if (!action.has(cs_action_entry - 1)) return false;
      action.p += cs_action_entry - 1;
      i64 ttype_index = action.read_sleb128();
      if (action.overrun) return false;
      ActionKind kind = ttype_index == 0  ? ActionKind::Cleanup
                        : ttype_index > 0 ? ActionKind::Catch
                                          : ActionKind::Filter;
      *out = {kind, lpad};
      return true;
    }
  }
  // The instruction is not covered: the function must not be unwound.
  *out = {ActionKind::Terminate, 0};
  return true;
}

}  // namespace orva::sys::personality::dwarf::eh
