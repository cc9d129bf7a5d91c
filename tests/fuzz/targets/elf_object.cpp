// The ELF parser and the resolver over an object image of any content:
// nothing read outside the image, the symbol list sorted, the binary search
// agreeing with a linear scan (inclusive end), section views inside the
// image unless inflated, and lookups through the whole resolver (DWARF
// included) that only ever report, never crash.
#include <vector>

#include "fuzz/fuzz.hpp"
#include "hosted/backtrace/symbolize/elf.hpp"
#include "hosted/backtrace/symbolize/mapping.hpp"

namespace {

namespace sym = orva::backtrace::symbolize;

bool inside(orva::Bytes part, orva::Bytes whole) {
  return part.len == 0 || (part.ptr >= whole.ptr && part.len <= whole.len &&
                           static_cast<size_t>(part.ptr - whole.ptr) <= whole.len - part.len);
}

const char* const SECTIONS[] = {".debug_info", ".debug_abbrev",      ".debug_line",
                                ".debug_str",  ".debug_ranges",      ".debug_rnglists",
                                ".debug_addr", ".debug_str_offsets", ".symtab",
                                ".text",       ".gnu_debuglink"};

}  // namespace

ORVA_FUZZ_TARGET(elf_object) {
  using namespace orva_fuzz;
  // An exact-size copy: ASan then sees any read past the image.
  std::vector<uint8_t> copy(data, data + size);
  const orva::Bytes img(copy.data(), copy.size());
  auto obj = sym::elf::Object::parse(img);
  if (!obj) return 0;

  const auto syms = obj->symbols();
  for (size_t i = 1; i < syms.len; ++i)
    ORVA_FUZZ_CHECK(syms[i - 1].address <= syms[i].address, "symbols out of order");
  // Probe at, inside, at the end of and just past every symbol (a bounded
  // number of them), plus zero and the top of the address space.
  std::vector<uint64_t> probes = {0, ~uint64_t{0}};
  for (size_t i = 0; i < syms.len && i < 64; ++i) {
    const auto& s = syms[i];
    for (uint64_t a :
         {s.address, s.address + s.size / 2, s.address + s.size, s.address + s.size + 1})
      probes.push_back(a);
  }
  for (uint64_t a : probes) {
    // The reference: the last symbol at or below a, by a linear scan.
    const sym::elf::ParsedSym* best = nullptr;
    for (const auto& s : syms)
      if (s.address <= a) best = &s;
    const bool want = best && a - best->address <= best->size;
    auto got = obj->search_symtab(a);
    if (got) {
      ORVA_FUZZ_CHECK(want, "a symbol where the scan finds none");
      ORVA_FUZZ_CHECK(inside(*got, img), "name outside the image");
    }
  }

  sym::Stash stash;
  for (const char* name : SECTIONS) {
    const orva::Str n = orva::Str::from_cstr(name);
    auto raw = obj->raw_section(n);
    if (raw) ORVA_FUZZ_CHECK(inside(*raw, img), name);
    const orva::Bytes s = obj->section(stash, n);
    (void)s;
  }
  if (auto id = obj->build_id()) ORVA_FUZZ_CHECK(inside(*id, img), "build id outside");
  if (auto link = obj->gnu_debuglink()) ORVA_FUZZ_CHECK(inside(link->file, img), "debug link");
  if (auto alt = obj->gnu_debugaltlink()) ORVA_FUZZ_CHECK(inside(alt->build_id, img), "alt link");

  sym::Mapping* m = sym::Mapping::from_bytes(img);
  if (m) {
    for (uint64_t a : probes)
      m->resolve(
          a, [](void*, const sym::ResolvedFrame&) {}, nullptr);
    sym::Mapping::drop(m);
  }
  return 0;
}
