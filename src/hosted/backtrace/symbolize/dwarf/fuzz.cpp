// The fuzz entry. Input layout: records of {u8 kind, u32 little-endian
// length, bytes}. Kinds 0-12 fill the object's sections in the order of
// `Sections` (abbrev, addr, aranges, info, line, line_str, loc, loclists,
// ranges, rnglists, str, str_offsets, types), 16-28 the supplementary file's,
// 32-44 a package's .dwo sections, 45 its .debug_cu_index and 46 its
// .debug_tu_index. Every address any index knows of is then looked up.
#include "hosted/backtrace/symbolize/dwarf/state.hpp"

namespace orva::backtrace::symbolize::dwarf {

namespace {

Bytes* field(Sections& s, u32 k) {
  Bytes* f[13] = {&s.abbrev,   &s.addr,   &s.aranges,  &s.info, &s.line,        &s.line_str, &s.loc,
                  &s.loclists, &s.ranges, &s.rnglists, &s.str,  &s.str_offsets, &s.types};
  return k < 13 ? f[k] : nullptr;
}

constexpr usize MAX_QUERIES = 512;

}  // namespace

bool fuzz_sections(const u8* data, usize len) {
  Sections main{}, sup{};
  PackageSections pkg{};
  bool have_sup = false, have_pkg = false;
  Reader r(Bytes(data, len));
  while (r.more()) {
    u8 kind = r.u8_();
    u32 n = r.u32_();
    Bytes b = r.bytes(n > r.remaining() ? r.remaining() : n);
    if (!r.ok()) break;
    if (Bytes* f = field(main, kind)) {
      *f = b;
    } else if (Bytes* g = kind >= 16 ? field(sup, kind - 16u) : nullptr) {
      *g = b;
      have_sup = true;
    } else if (Bytes* h = kind >= 32 ? field(pkg.dwo, kind - 32u) : nullptr) {
      *h = b;
      have_pkg = true;
    } else if (kind == 45) {
      pkg.cu_index = b;
      have_pkg = true;
    } else if (kind == 46) {
      pkg.tu_index = b;
      have_pkg = true;
    }
  }
  Context* cx = new_context(main, have_sup ? &sup : nullptr, have_pkg ? &pkg : nullptr);
  if (!cx) return true;
  // Touch every name, path and number a frame hands out, so that a bad view
  // shows up under the sanitizers; names must point into the input.
  u64 sink = 0;
  bool good = true;
  u64 digest = 0;
  usize frames = 0;
  auto visit = [&](const Frame& f) {
    ++frames;
    if (f.name.is_some()) {
      const u8* p = f.name->ptr;
      if (f.name->len > 0 && (p < data || p + f.name->len > data + len)) good = false;
      for (usize i = 0; i < f.name->len; ++i) sink += p[i];
      digest = digest * 31 + reinterpret_cast<usize>(p) + f.name->len;
    }
    if (f.file.is_some()) {
      for (usize i = 0; i < f.file->len; ++i) sink += (*f.file)[i];
      digest = digest * 31 + f.file->len;
    }
    digest = digest * 31 + f.line.value_or(0) * 7 + f.column.value_or(0);
  };
  usize queries = 0;
  auto ask = [&](u64 a) {
    if (queries++ >= MAX_QUERIES) return;
    frames = 0;
    digest = 0;
    usize n1 = find_frames(*cx, a, visit);
    u64 d1 = digest;
    usize f1 = frames;
    frames = 0;
    digest = 0;
    usize n2 = find_frames(*cx, a, visit);
    if (n1 != n2 || n1 != f1 || d1 != digest) good = false;
  };
  auto probe = [&](u64 b, u64 e) {
    ask(b);
    ask(b + (e - b) / 2);
    ask(e - 1);
  };
  ask(0);
  if (!cx->unit_index_built) ask(~u64{0});
  for (usize i = 0; i < cx->aranges.len() && queries < MAX_QUERIES; ++i)
    probe(cx->aranges[i].begin, cx->aranges[i].end);
  for (usize i = 0; i < cx->unit_index.len() && queries < MAX_QUERIES; ++i)
    probe(cx->unit_index[i].begin, cx->unit_index[i].end);
  for (usize i = 0; i < cx->franges.len() && queries < MAX_QUERIES; ++i)
    probe(cx->franges[i].begin, cx->franges[i].end);
  for (usize i = 0; i < cx->inl_ranges.len() && queries < MAX_QUERIES; ++i)
    probe(cx->inl_ranges[i].begin, cx->inl_ranges[i].end);
  asm volatile("" : : "r"(sink));
  drop_context(cx);
  return good;
}

}  // namespace orva::backtrace::symbolize::dwarf
