// Building a context over an object's sections and answering a query: the
// unit covering the address, the innermost location from its line table,
// and the chain of inlined calls from its function index.
#include <new>

#include <orva/alloc.hpp>

#include "hosted/backtrace/symbolize/dwarf/constants.hpp"
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

// Deepest inlined chain reported; compilers stay far below it.
constexpr usize MAX_CHAIN = 256;

u64 total_size(const Sections& s) {
  return s.abbrev.len + s.addr.len + s.aranges.len + s.info.len + s.line.len + s.line_str.len +
         s.loc.len + s.loclists.len + s.ranges.len + s.rnglists.len + s.str.len +
         s.str_offsets.len + s.types.len;
}

Option<u32> nonzero(u32 v) { return v ? Option<u32>(v) : Option<u32>(None); }

}  // namespace

Context* new_context(const Sections& main, const Sections* sup, const PackageSections* package) {
  if (main.info.len == 0) return nullptr;
  void* mem = alloc::alloc(alloc::Layout{sizeof(Context), alignof(Context)});
  if (!mem) return nullptr;
  Context* cx = new (mem) Context();
  cx->sets.push(main);
  cx->sets.push(sup ? *sup : Sections{});
  cx->has_sup = sup != nullptr && sup->info.len > 0;
  u64 total = total_size(main) + (sup ? total_size(*sup) : 0);
  if (package) {
    cx->package = *package;
    cx->cu_index = read_package_index(package->cu_index);
    cx->has_package = cx->cu_index.ok;
    total += total_size(package->dwo) + package->cu_index.len + package->tu_index.len;
  }
  // Every byte is normally read about once; the factor leaves room for
  // lists shared between DIEs without letting overlapping tables go
  // quadratic.
  cx->budget = 16 * total + (u64{64} << 20);

  cx->info_first = 0;
  scan_units(*cx, SET_MAIN, SEC_INFO);
  cx->info_count = static_cast<u32>(cx->units.len());
  if (cx->has_sup) {
    cx->sup_first = static_cast<u32>(cx->units.len());
    scan_units(*cx, SET_SUP, SEC_INFO);
    cx->sup_count = static_cast<u32>(cx->units.len()) - cx->sup_first;
  }
  return cx;
}

void drop_context(Context* cx) {
  if (!cx) return;
  cx->~Context();
  alloc::dealloc(cx, alloc::Layout{sizeof(Context), alignof(Context)});
}

void set_dwo_loader(Context& cx, DwoLoader loader, void* data) {
  cx.dwo_loader = loader;
  cx.dwo_data = data;
}

usize find_frames(Context& cx, u64 address, FrameCallback callback, void* data) {
  u32 ui = find_unit(cx, address);
  if (ui == NONE) return 0;

  // The innermost location, from the unit's own line table (a skeleton's,
  // for split units).
  Row row{};
  u32 lines = unit_lines(cx, ui);
  bool have_row = lines != NONE && find_row(cx, lines, address, row);

  // Functions come from the split unit when there is one.
  u32 fu = ui;
  if (cx.units[ui].unit_type == DW_UT_SKELETON) {
    u32 s = split_unit(cx, ui);
    if (s != NONE) fu = s;
  }
  ensure_functions(cx, fu);
  const Unit& f_unit = cx.units[fu];
  u32 fn = find_function(cx, f_unit, address);

  u32 chain[MAX_CHAIN];
  usize depth = 0;
  if (fn != NONE) {
    const Func f = cx.funcs[fn];
    u32 i = f.inl_first, end = f.inl_end;
    while (i < end && depth < MAX_CHAIN) {
      const Inlined& in = cx.inls[i];
      bool covers = false;
      for (u32 k = 0; k < in.range_count && !covers; ++k) {
        const AddrRange& r = cx.inl_ranges[in.range_first + k];
        covers = address >= r.begin && address < r.end;
      }
      u32 next = in.next > i ? in.next : i + 1;
      if (covers) {
        chain[depth++] = i;
        end = next < end ? next : end;
        ++i;
      } else {
        i = next;
      }
    }
  }

  Frame frame;
  auto set_row = [&](Frame& fr) {
    if (have_row) {
      fr.file = file_path(cx, lines, row.file);
      fr.line = nonzero(row.line);
      fr.column = nonzero(row.column);
    } else {
      fr.file = None;
      fr.line = None;
      fr.column = None;
    }
  };

  if (fn == NONE) {
    if (!have_row) return 0;
    frame.name = None;
    set_row(frame);
    callback(data, frame);
    return 1;
  }

  // Split units without a line table of their own (clang writes none into
  // the .dwo) number their call files in the skeleton's table.
  u32 call_lines = fu == ui ? lines : unit_lines(cx, fu);
  if (call_lines == NONE) call_lines = lines;
  usize reported = 0;
  for (usize k = depth + 1; k-- > 0;) {
    // k == depth is the innermost frame; k == 0 the function itself.
    u64 die = k == 0 ? cx.funcs[fn].die : cx.inls[chain[k - 1]].die;
    frame.name = die_name(cx, fu, die);
    if (k == depth) {
      set_row(frame);
    } else {
      const Inlined& call = cx.inls[chain[k]];
      frame.file = call_lines != NONE ? file_path(cx, call_lines, call.call_file) : None;
      frame.line = nonzero(call.call_line);
      frame.column = nonzero(call.call_column);
    }
    callback(data, frame);
    ++reported;
  }
  return reported;
}

}  // namespace orva::backtrace::symbolize::dwarf
