// The reader's state behind the opaque `Context`: every table lives in a
// context-wide pool (a `Vec` of plain records) and refers to other records by
// index, so a unit parsed late simply appends to the pools.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

#include "hosted/backtrace/symbolize/dwarf/arena.hpp"
#include "hosted/backtrace/symbolize/dwarf/context.hpp"
#include "hosted/backtrace/symbolize/dwarf/reader.hpp"

namespace orva::backtrace::symbolize::dwarf {

using vec::Vec;

inline constexpr u32 NONE = 0xffffffff;

// Section sets: the object's own sections, the supplementary file's, and
// one per split unit taken from a package.
inline constexpr u32 SET_MAIN = 0;
inline constexpr u32 SET_SUP = 1;

inline constexpr u8 SEC_INFO = 0;
inline constexpr u8 SEC_TYPES = 1;

// A uleb-keyed map from 64-bit keys to record indexes (open addressing).
class IndexMap {
 public:
  u32 get(u64 key) const {
    if (slots_.is_empty()) return NONE;
    usize mask = slots_.len() - 1;
    for (usize i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.value == NONE) return NONE;
      if (s.key == key) return s.value;
    }
  }
  void put(u64 key, u32 value) {
    if ((used_ + 1) * 2 > slots_.len()) grow();
    usize mask = slots_.len() - 1;
    for (usize i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.value == NONE) {
        s = Slot{key, value};
        ++used_;
        return;
      }
      if (s.key == key) {
        s.value = value;
        return;
      }
    }
  }

 private:
  struct Slot {
    u64 key;
    u32 value;
  };
  static usize hash(u64 k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<usize>(k);
  }
  void grow() {
    usize n = slots_.is_empty() ? 16 : slots_.len() * 2;
    Vec<Slot> old = static_cast<Vec<Slot>&&>(slots_);
    slots_ = Vec<Slot>::with_capacity(n);
    for (usize i = 0; i < n; ++i) slots_.push(Slot{0, NONE});
    used_ = 0;
    for (usize i = 0; i < old.len(); ++i)
      if (old[i].value != NONE) put(old[i].key, old[i].value);
  }
  Vec<Slot> slots_;
  usize used_ = 0;
};

struct AttrSpec {
  u32 name;
  u32 form;
  i64 implicit;
};

struct Abbrev {
  u64 code;
  u32 tag;
  u32 first;  // into Context::specs
  u32 count;
  bool children;
  // The byte size of a DIE of this shape when every form has a fixed size,
  // for the unit parameters in `fixed_key` (0: not computed yet).
  u8 fixed_key;
  u32 fixed_size;  // NONE: variable
};

struct AbbrevTable {
  u32 first;  // into Context::abbrevs
  u32 count;
  bool dense;  // codes are 1..count in order
};

struct AddrRange {
  u64 begin;
  u64 end;
};

struct Unit {
  u64 offset;  // of the header, in its section
  u64 end;     // one past the unit
  u64 die;     // the first DIE
  u64 abbrev_offset;
  u64 dwo_id;
  u64 base;  // base address for range lists (root DW_AT_low_pc)
  u64 str_offsets_base;
  u64 addr_base;
  u64 rnglists_base;
  u64 ranges_base;  // pre-standard split units: added to DW_AT_ranges
  u64 stmt_list;
  Bytes comp_dir;
  Bytes dwo_name;
  u32 set;
  u32 abbrevs;                     // AbbrevTable index
  u32 split;                       // skeleton: its split unit; split unit: its skeleton
  u32 lines;                       // LineTable index for DW_AT_stmt_list
  u32 ranges_first, ranges_count;  // root ranges, into Context::unit_ranges
  u32 funcs_first, funcs_count;    // into Context::funcs
  u32 franges_first, franges_count;
  u32 root_tag;
  u8 section;  // SEC_INFO or SEC_TYPES
  u8 version;
  u8 unit_type;  // DW_UT_*, also derived for pre-5 units
  u8 addr_size;
  bool dwarf64;
  bool is_split;  // a split unit (from a package)
  bool has_dwo_id;
  bool has_stmt_list;
  bool has_comp_dir;
  u8 root_state;   // 0 unread, 1 read, 2 unusable
  u8 funcs_state;  // 0 unread, 1 read
  u8 lines_state;  // 0 unread, 1 read (lines may still be NONE)
  u8 split_state;  // 0 not looked up, 1 looked up
};

struct UnitRange {
  u64 begin;
  u64 end;
  u32 unit;
};

struct ARange {
  u64 begin;
  u64 end;
  u64 info_offset;
};

struct LineTable {
  u32 set;
  u32 seq_first, seq_count;
  u32 file_first, file_count;
  u32 dir_first, dir_count;
  u8 version;
  Bytes comp_dir;
  bool has_comp_dir;
};

struct Sequence {
  u64 begin;
  u64 end;
  u32 row_first;
  u32 row_count;
};

struct Row {
  u64 addr;
  u32 file;
  u32 line;
  u32 column;
};

struct FileEntry {
  Bytes name;
  u64 dir;
  Bytes path;  // joined path, once computed
  bool joined;
};

struct Func {
  u64 die;
  u32 inl_first;
  u32 inl_end;
};

struct FuncRange {
  u64 begin;
  u64 end;
  u32 func;
};

struct Inlined {
  u64 die;
  u32 next;  // index one past this record's subtree
  u32 call_file;
  u32 call_line;
  u32 call_column;
  u32 range_first, range_count;  // into Context::inl_ranges
};

// A DWARF package index (.debug_cu_index / .debug_tu_index).
struct PackageIndex {
  Bytes data;
  u32 version;
  u32 columns;
  u32 units;
  u32 slots;
  u32 column_of[9];  // section kind -> column, NONE when absent
  bool ok;
};

struct Context {
  Vec<Sections> sets;
  bool has_sup = false;
  bool has_package = false;
  PackageSections package;
  PackageIndex cu_index;
  DwoLoader dwo_loader = nullptr;
  void* dwo_data = nullptr;

  Vec<Unit> units;
  u32 info_first = 0, info_count = 0;  // main .debug_info, by offset
  u32 sup_first = 0, sup_count = 0;    // supplementary .debug_info

  IndexMap abbrev_map;  // (set, offset) -> AbbrevTable
  Vec<AbbrevTable> abbrev_tables;
  Vec<Abbrev> abbrevs;
  Vec<AttrSpec> specs;

  Vec<ARange> aranges;
  bool aranges_read = false;
  Vec<AddrRange> unit_ranges;
  Vec<UnitRange> unit_index;  // every unit's ranges, sorted by begin
  bool unit_index_built = false;

  IndexMap line_map;  // (set, offset) -> LineTable
  Vec<LineTable> line_tables;
  Vec<Sequence> seqs;
  Vec<Row> rows;
  Vec<FileEntry> files;
  Vec<Bytes> dirs;

  Vec<Func> funcs;
  Vec<FuncRange> franges;
  Vec<Inlined> inls;
  Vec<AddrRange> inl_ranges;

  Arena arena;
  // Bytes the parsers may still read in total. Set from the section sizes,
  // it keeps hostile tables that overlap each other from costing more than a
  // small multiple of the input.
  u64 budget = 0;

  bool charge(u64 n) {
    if (n > budget) {
      budget = 0;
      return false;
    }
    budget -= n;
    return true;
  }
};

// --- units.cpp -------------------------------------------------------------
// Reads the unit headers of one section of a set into `units`.
void scan_units(Context& cx, u32 set, u8 section);
// Reads the root DIE (bases, ranges, line table offset). False if unusable.
bool ensure_root(Context& cx, u32 unit);
// The unit's line table (DW_AT_stmt_list), read on first use; NONE if none.
u32 unit_lines(Context& cx, u32 unit);
// The unit whose ranges cover a stated address, or NONE.
u32 find_unit(Context& cx, u64 address);
// The unit of `set`'s .debug_info holding `offset`, or NONE.
u32 unit_at(Context& cx, u32 set, u64 offset);
// The split unit of a skeleton (from the package), or NONE.
u32 split_unit(Context& cx, u32 skeleton);

// --- abbrev.cpp ------------------------------------------------------------
u32 abbrev_table(Context& cx, u32 set, u64 offset);
const Abbrev* find_abbrev(const Context& cx, u32 table, u64 code);

// --- attrs.cpp -------------------------------------------------------------
enum class Cls : u8 {
  None,
  Addr,
  Addrx,
  Const,
  Sconst,
  Ref,      // unit-relative
  RefAddr,  // section offset in the same set
  RefSup,   // section offset in the supplementary file
  RefSig,
  Str,   // inline string
  Strp,  // .debug_str offset
  Strx,
  LineStrp,
  StrpSup,
  SecOffset,
  Rnglistx,
  Loclistx,
  Flag,
  Block,
};

struct Value {
  Cls cls;
  u64 u;
  Bytes b;
};

struct UnitParams {
  u8 version;
  u8 addr_size;
  bool dwarf64;
};

inline UnitParams params_of(const Unit& u) { return UnitParams{u.version, u.addr_size, u.dwarf64}; }

// Reads one attribute value of `form`. False (and the reader poisoned) on
// malformed input or an unknown form.
bool read_value(Reader& r, UnitParams p, u32 form, i64 implicit, Value& v);
// The fixed byte size of a form, or NONE when it varies.
u32 form_size(UnitParams p, u32 form);
Bytes section_of(const Context& cx, const Unit& u);
bool value_string(const Context& cx, const Unit& u, const Value& v, Bytes& out);
bool value_address(const Context& cx, const Unit& u, const Value& v, u64& out);
bool value_uint(const Value& v, u64& out);
// Skips the attributes of a DIE of shape `a`, using its fixed size if known.
bool skip_attrs(Context& cx, Reader& r, const Unit& u, u32 abbrev_index);

// --- ranges.cpp ------------------------------------------------------------
struct RangeSink {
  void (*fn)(void* data, u64 begin, u64 end);
  void* data;
};
void die_ranges(Context& cx, const Unit& u, const Value& low, const Value& high,
                const Value& ranges, RangeSink sink);
// Calls f(begin, end) for every non-empty range of a DIE, given its
// DW_AT_low_pc / DW_AT_high_pc / DW_AT_ranges values (cls None if absent).
template <typename F>
void for_each_range(Context& cx, const Unit& u, const Value& low, const Value& high,
                    const Value& ranges, F&& f) {
  using Fn = std::remove_reference_t<F>;
  die_ranges(cx, u, low, high, ranges,
             RangeSink{[](void* d, u64 b, u64 e) { (*static_cast<Fn*>(d))(b, e); },
                       const_cast<void*>(static_cast<const void*>(&f))});
}

// --- line.cpp --------------------------------------------------------------
// The line table at `offset` of `set`'s .debug_line, read on first use.
u32 line_table(Context& cx, u32 set, u64 offset, const Unit& u);
bool find_row(const Context& cx, u32 table, u64 address, Row& out);
Option<Bytes> file_path(Context& cx, u32 table, u64 file);

// --- functions.cpp ---------------------------------------------------------
void ensure_functions(Context& cx, u32 unit);
// The function of `unit` whose ranges cover the address, or NONE.
u32 find_function(const Context& cx, const Unit& u, u64 address);
// The raw name of a function DIE: its linkage name, else its DW_AT_name,
// following abstract origins and specifications.
Option<Bytes> die_name(Context& cx, u32 unit, u64 die);

// --- package.cpp -----------------------------------------------------------
PackageIndex read_package_index(Bytes data);
// The 1-based row of a signature, or 0.
u32 package_row(const PackageIndex& ix, u64 signature);
// The contribution of a section kind for a row; false when absent.
bool package_contribution(const PackageIndex& ix, u32 row, u32 kind, u64& offset, u64& size);

}  // namespace orva::backtrace::symbolize::dwarf
