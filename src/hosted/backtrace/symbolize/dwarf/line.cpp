// Line programs (versions 2 to 5): the header with its directory and file
// tables, the state machine with every standard and extended opcode, and
// rows kept per sequence for lookup by address.
#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/sort.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

// The set sits above bit 48 and the offset below it, so equal offsets in different sets get
// different keys: set 1 with offset 0x20 gives 0x1000000000020.
u64 table_key(u32 set, u64 offset) { return (static_cast<u64>(set) << 48) ^ offset; }

// Saturates instead of wrapping, so an oversized line such as 0x100000005 becomes 0xffffffff and
// not a believable 5.
u32 clamp32(u64 v) { return v > 0xffffffffu ? 0xffffffffu : static_cast<u32>(v); }

struct Header {
  u8 version;
  u8 addr_size;
  bool dwarf64;
  u8 min_inst;
  u8 max_ops;
  bool default_is_stmt;
  i8 line_base;
  u8 line_range;
  u8 opcode_base;
  Bytes std_lengths;
};

// One version 5 entry-format list: (content type, form) pairs.
struct Format {
  // Pair i is flattened to elements 2 * i (content type) and 2 * i + 1 (form).
  u64 pairs[2 * 16];
  u32 count;
};

bool read_format(Reader& r, Format& f) {
  u8 n = r.u8_();
  f.count = 0;
  for (u8 i = 0; i < n; ++i) {
    u64 type = r.uleb();
    u64 form = r.uleb();
    if (!r.ok()) return false;
    // Producers list at most five kinds; a longer format is taken as corrupt.
    if (f.count < 16) {
      f.pairs[2 * f.count] = type;
      f.pairs[2 * f.count + 1] = form;
      ++f.count;
    } else {
      return false;
    }
  }
  return r.ok();
}

// Reads a version 5 entry; stores its path and directory index.
bool read_entry(Context& cx, Reader& r, const Format& f, UnitParams p, const Unit& u, Bytes& path,
                u64& dir) {
  path = Bytes();
  dir = 0;
  for (u32 i = 0; i < f.count; ++i) {
    u64 type = f.pairs[2 * i];
    u64 form = f.pairs[2 * i + 1];
    // The form is narrowed to 32 bits below; a wider one would be cut down to some other form
    // number.
    if (form > 0xffffffffu) return false;
    Value v;
    // Every value is read, even of a type not used here, because that is what moves the cursor to
    // the next one.
    if (!read_value(r, p, static_cast<u32>(form), 0, v)) return false;
    if (type == DW_LNCT_PATH) {
      // An unreadable string leaves the path empty but keeps the entry, so the entries after it
      // keep their numbers.
      if (!value_string(cx, u, v, path)) path = Bytes();
    } else if (type == DW_LNCT_DIRECTORY_INDEX) {
      if (!value_uint(v, dir)) dir = 0;
    }
  }
  return true;
}

struct Machine {
  u64 address;
  u64 op_index;
  u64 file;
  u64 line;
  u64 column;
  void reset() {
    address = 0;
    op_index = 0;
    file = 1;
    line = 1;
    column = 0;
  }
};

// Advances address and op_index by an operation advance (VLIW aware).
void advance(Machine& m, const Header& h, u64 op_advance) {
  // A max_ops of 0 takes this branch too, which keeps it out of the division below.
  if (h.max_ops <= 1) {
    m.address += h.min_inst * op_advance;
  } else {
    // With max_ops 3, min_inst 4, op_index 2 and an advance of 5, the total is 7: the address
    // grows by 8 and op_index becomes 1.
    u64 total = m.op_index + op_advance;
    m.address += h.min_inst * (total / h.max_ops);
    m.op_index = total % h.max_ops;
  }
}

// Collects the open sequence at the tail of the context's row pool. Rows from seq_rows_ on belong
// to it and those before it to closed sequences, so dropping a sequence is just a truncation.
class Builder {
 public:
  explicit Builder(Context& cx) : cx_(cx), seq_rows_(static_cast<u32>(cx.rows.len())) {}

  void row(const Machine& m) {
    Vec<Row>& rows = cx_.rows;
    Row r{m.address, clamp32(m.file), clamp32(m.line), clamp32(m.column)};
    // Of several rows at one address only the last describes the code there.
    if (rows.len() > seq_rows_ && rows[rows.len() - 1].addr == m.address)
      rows[rows.len() - 1] = r;
    else
      rows.push(r);
  }
  // `end` is the first address past the sequence. It is kept in the Sequence and not as a row, and
  // a sequence that covers no address is dropped with its rows.
  void end_sequence(u64 end) {
    Vec<Row>& rows = cx_.rows;
    u32 n = static_cast<u32>(rows.len()) - seq_rows_;
    if (n > 0) {
      Row* first = rows.data() + seq_rows_;
      // find_row searches the rows by halving, so they must ascend, and a program may set its
      // address backwards.
      sort_if_needed(first, n, [](const Row& a, const Row& b) { return a.addr < b.addr; });
      u64 begin = first[0].addr;
      if (begin < end)
        cx_.seqs.push(Sequence{begin, end, seq_rows_, n});
      else
        rows.set_len(seq_rows_);
    }
    seq_rows_ = static_cast<u32>(rows.len());
  }
  // Rows of a sequence that never ended describe nothing reliable.
  void abandon() { cx_.rows.set_len(seq_rows_); }

 private:
  Context& cx_;
  u32 seq_rows_;
};

bool read_header(Reader& t, Header& h, usize& program) {
  h.version = static_cast<u8>(t.u16_());
  if (!t.ok() || h.version < 2 || h.version > 5) return false;
  if (h.version >= 5) {
    h.addr_size = t.u8_();
    t.u8_();  // segment selector size
  } else {
    // Older headers state no address size. The value is used only for version 5 entry forms, so
    // nothing reads this one.
    h.addr_size = 8;
  }
  // The length counts from just after its own field, so the position is taken once it is read: at
  // position 6, a length of 30 puts the program at 36.
  u64 header_length = t.offset(h.dwarf64);
  if (!t.ok() || header_length > t.remaining()) return false;
  program = t.pos() + static_cast<usize>(header_length);
  h.min_inst = t.u8_();
  h.max_ops = h.version >= 4 ? t.u8_() : 1;
  h.default_is_stmt = t.u8_() != 0;
  h.line_base = static_cast<i8>(t.u8_());
  h.line_range = t.u8_();
  h.opcode_base = t.u8_();
  // Opcode 0 has no entry, so opcode n is at n - 1. For a base of 0 the count would wrap; the list
  // then stays empty, and as every opcode counts as special it is not consulted.
  if (h.opcode_base > 0) h.std_lengths = t.bytes(h.opcode_base - 1);
  // Without a line range no special opcode can be decoded.
  return t.ok() && h.line_range != 0;
}

// The table must already be in cx.line_tables, because an opcode that defines a file raises its
// file_count.
void run_program(Context& cx, Reader& t, const Header& h, u32 table_index) {
  Builder b(cx);
  Machine m;
  m.reset();
  bool in_sequence = false;
  while (t.more()) {
    u8 op = t.u8_();
    // Tested before the switch, so a standard opcode number at or above the header's base is
    // decoded as special.
    if (op >= h.opcode_base) {
      u64 adjusted = op - h.opcode_base;
      advance(m, h, adjusted / h.line_range);
      // With opcode_base 13, line_base -5 and line_range 14, opcode 75 gives 62: an operation
      // advance of 4 and a line step of -5 + 6 = 1. Negative steps work through unsigned
      // wraparound.
      m.line += static_cast<u64>(static_cast<i64>(h.line_base) +
                                 static_cast<i64>(adjusted % h.line_range));
      b.row(m);
      in_sequence = true;
      continue;
    }
    switch (op) {
      case 0: {
        u64 len = t.uleb();
        // The instruction gets its own cursor, so the main one lands after it however much of it
        // is read.
        Reader e = t.split(len);
        if (!t.ok() || len == 0) break;
        u8 sub = e.u8_();
        switch (sub) {
          case DW_LNE_END_SEQUENCE:
            b.end_sequence(m.address);
            m.reset();
            in_sequence = false;
            break;
          case DW_LNE_SET_ADDRESS: {
            // The operand's width follows from the instruction's length: a length of 9 leaves 8
            // bytes after the sub-opcode.
            usize n = e.remaining();
            if (n >= 1 && n <= 8) m.address = e.uint(static_cast<unsigned>(n));
            m.op_index = 0;
            break;
          }
          case DW_LNE_DEFINE_FILE: {
            Bytes name = e.cstr();
            u64 dir = e.uleb();
            if (e.ok() && h.version < 5) {
              // This table's files are the last in the pool, so the new entry extends its run
              // without a gap.
              cx.files.push(FileEntry{name, dir, Bytes(), false});
              ++cx.line_tables[table_index].file_count;
            }
            break;
          }
          default:  // DW_LNE_set_discriminator and vendor opcodes
            break;
        }
        break;
      }
      case DW_LNS_COPY:
        b.row(m);
        in_sequence = true;
        break;
      case DW_LNS_ADVANCE_PC:
        advance(m, h, t.uleb());
        break;
      case DW_LNS_ADVANCE_LINE:
        m.line += static_cast<u64>(t.sleb());
        break;
      case DW_LNS_SET_FILE:
        m.file = t.uleb();
        break;
      case DW_LNS_SET_COLUMN:
        m.column = t.uleb();
        break;
      // These take no operands, and rows do not record what they change.
      case DW_LNS_NEGATE_STMT:
      case DW_LNS_SET_BASIC_BLOCK:
      case DW_LNS_SET_PROLOGUE_END:
      case DW_LNS_SET_EPILOGUE_BEGIN:
        break;
      case DW_LNS_CONST_ADD_PC:
        // The advance of special opcode 255, without a row or a line change: base 13 and range 14
        // give 242 / 14 = 17.
        advance(m, h, (255u - h.opcode_base) / h.line_range);
        break;
      case DW_LNS_FIXED_ADVANCE_PC:
        // The operand is added as it stands, not scaled by min_inst.
        m.address += t.u16_();
        m.op_index = 0;
        break;
      case DW_LNS_SET_ISA:
        t.uleb();
        break;
      // Here op lies between 1 and opcode_base - 1, so the index op - 1 stays inside std_lengths.
      default:
        // An opcode this reader does not know: its operand count is in the
        // header.
        for (u8 i = 0; i < h.std_lengths[op - 1] && t.ok(); ++i) t.uleb();
        break;
    }
  }
  if (in_sequence) b.abandon();
}

}  // namespace

// Returns the table's index, or NONE if it can't be read. The compilation directory stored is that
// of the unit that asks first.
u32 line_table(Context& cx, u32 set, u64 offset, const Unit& u) {
  u64 key = table_key(set, offset);
  u32 found = cx.line_map.get(key);
  if (found != NONE) return found == NONE - 1 ? NONE : found;
  // Marks the table as tried before parsing. Each early return below leaves the mark, so a bad
  // table costs its budget once and later calls get NONE at once.
  cx.line_map.put(key, NONE - 1);

  Reader r(cx.sets[set].line, offset);
  Header h;
  u64 len = r.initial_length(h.dwarf64);
  Reader t = r.split(len);
  usize program = 0;
  if (!r.ok() || !cx.charge(len) || !read_header(t, h, program)) return NONE;

  u32 index = static_cast<u32>(cx.line_tables.len());
  LineTable lt{};
  lt.set = set;
  lt.version = h.version;
  lt.comp_dir = u.comp_dir;
  lt.has_comp_dir = u.has_comp_dir;
  // Tables own contiguous runs in the shared pools: the start is noted before the pushes and the
  // count is taken after them.
  lt.dir_first = static_cast<u32>(cx.dirs.len());
  lt.file_first = static_cast<u32>(cx.files.len());

  if (h.version >= 5) {
    UnitParams p{h.version, h.addr_size, h.dwarf64};
    Format f;
    if (!read_format(t, f)) return NONE;
    u64 n = t.uleb();
    // An empty format makes entries of no bytes: a huge count would spin.
    if (f.count == 0 && n != 0) return NONE;
    for (u64 i = 0; i < n && t.more(); ++i) {
      Bytes path;
      u64 dir;
      if (!read_entry(cx, t, f, p, u, path, dir)) break;
      cx.dirs.push(path);
    }
    if (!read_format(t, f)) return NONE;
    n = t.uleb();
    if (f.count == 0 && n != 0) return NONE;
    for (u64 i = 0; i < n && t.more(); ++i) {
      Bytes path;
      u64 dir;
      if (!read_entry(cx, t, f, p, u, path, dir)) break;
      cx.files.push(FileEntry{path, dir, Bytes(), false});
    }
  } else {
    // Before version 5 both lists end with an empty string instead of carrying a count.
    while (t.more()) {
      Bytes d = t.cstr();
      if (!t.ok() || d.len == 0) break;
      cx.dirs.push(d);
    }
    while (t.more()) {
      Bytes name = t.cstr();
      if (!t.ok() || name.len == 0) break;
      u64 dir = t.uleb();
      t.uleb();  // modification time
      t.uleb();  // length
      cx.files.push(FileEntry{name, dir, Bytes(), false});
    }
  }
  lt.dir_count = static_cast<u32>(cx.dirs.len()) - lt.dir_first;
  lt.file_count = static_cast<u32>(cx.files.len()) - lt.file_first;
  lt.seq_first = static_cast<u32>(cx.seqs.len());
  cx.line_tables.push(lt);
  cx.line_map.put(key, index);

  // A header whose tables overrun it still has a usable program.
  t.seek(program);
  run_program(cx, t, h, index);
  LineTable& done = cx.line_tables[index];
  done.seq_count = static_cast<u32>(cx.seqs.len()) - done.seq_first;
  // find_row needs sequences ordered by begin. They refer to rows by index, so moving them leaves
  // the rows valid.
  sort_if_needed(cx.seqs.data() + done.seq_first, done.seq_count,
                 [](const Sequence& a, const Sequence& b) { return a.begin < b.begin; });
  return index;
}

bool find_row(const Context& cx, u32 table, u64 address, Row& out) {
  const LineTable& lt = cx.line_tables[table];
  const Sequence* seqs = cx.seqs.data() + lt.seq_first;
  // The last sequence starting at or below the address; sequences may
  // overlap (code discarded by the linker often restarts at 0), so a few
  // earlier ones are tried too.
  usize lo = 0, hi = lt.seq_count;
  // Ends with lo as the number of sequences that begin at or below the address: begins 0, 0x100
  // and 0x200 with address 0x150 give 2, so index 1 is tried first.
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (seqs[mid].begin <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (usize k = 0; k < 16 && lo > k; ++k) {
    const Sequence& s = seqs[lo - 1 - k];
    if (address >= s.end) continue;
    const Row* rows = cx.rows.data() + s.row_first;
    // A row holds until the next one starts: for rows at 0x10, 0x18 and 0x20, address 0x1c gives a
    // = 2 and the row at 0x18.
    usize a = 0, b = s.row_count;
    while (a < b) {
      usize mid = a + (b - a) / 2;
      if (rows[mid].addr <= address)
        a = mid + 1;
      else
        b = mid;
    }
    if (a == 0) continue;
    out = rows[a - 1];
    return true;
  }
  return false;
}

namespace {
bool is_absolute(Bytes p) { return p.len > 0 && p[0] == '/'; }
}  // namespace

Option<Bytes> file_path(Context& cx, u32 table, u64 file) {
  const LineTable& lt = cx.line_tables[table];
  // Before version 5 file numbers start at 1; from version 5 at 0.
  u64 index = file;
  if (lt.version < 5) {
    if (index == 0) return None;
    --index;
  }
  // Without this bound the index would run into another table's files.
  if (index >= lt.file_count) return None;
  FileEntry& fe = cx.files[lt.file_first + index];
  if (fe.joined) return fe.path.len ? Option<Bytes>(fe.path) : Option<Bytes>(None);
  // Set before the work, so a failure is remembered too: the empty path makes later calls return
  // None.
  fe.joined = true;
  fe.path = Bytes();
  if (fe.name.len == 0) return None;
  if (is_absolute(fe.name)) {
    fe.path = fe.name;
    return fe.path;
  }
  Bytes dir;
  bool has_dir = false;
  u64 d = fe.dir;
  // Directory 0 means the compilation directory here and the list counts from 1, so d = 2 is the
  // second entry; version 5 indexes it directly.
  if (lt.version < 5) {
    if (d != 0 && d <= lt.dir_count) {
      dir = cx.dirs[lt.dir_first + d - 1];
      has_dir = dir.len > 0;
    }
  } else if (d < lt.dir_count) {
    dir = cx.dirs[lt.dir_first + d];
    has_dir = dir.len > 0;
  }
  // The path addr2line prints: an absolute directory is used as is; a
  // relative one (or none) goes below the compilation directory.
  Bytes parts[3];
  usize n = 0;
  if (!(has_dir && is_absolute(dir)) && lt.has_comp_dir && lt.comp_dir.len > 0)
    parts[n++] = lt.comp_dir;
  if (has_dir) parts[n++] = dir;
  parts[n++] = fe.name;
  if (n == 1) {
    fe.path = fe.name;
    return fe.path;
  }
  // One spare byte per part covers the separators: "/src", "lib" and "a.c" reserve 13 bytes and
  // use 12. No NUL is added.
  usize total = 0;
  for (usize i = 0; i < n; ++i) total += parts[i].len + 1;
  u8* buf = cx.arena.allocate(total);
  if (!buf) return None;
  usize len = 0;
  for (usize i = 0; i < n; ++i) {
    if (i > 0 && (len == 0 || buf[len - 1] != '/')) buf[len++] = '/';
    __builtin_memcpy(buf + len, parts[i].ptr, parts[i].len);
    len += parts[i].len;
  }
  fe.path = Bytes(buf, len);
  return fe.path;
}

}  // namespace orva::backtrace::symbolize::dwarf
