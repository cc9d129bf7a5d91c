// Hostile debug information: real sections truncated and bit-flipped, and
// hand-made units with reference cycles, absurd nesting and absurd counts.
// Every lookup must return (the suite's time-out catches a hang) without
// touching memory outside the sections (ASan builds catch that: each mutated
// section is copied into a buffer of exactly its size).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "backtrace/symbolize/dwarf/oracle.hpp"
#include "hosted/backtrace/symbolize/dwarf/context.hpp"

namespace {

using namespace orva_test::dwarf;

// --- real sections --------------------------------------------------------

struct Fixture {
  Elf elf;
  Elf dwp;
  std::vector<uint64_t> addrs;  // a sample of function addresses
  bool ok = false;
};

const Fixture& fixture(bool split) {
  static Fixture built[2];
  static bool tried[2];
  Fixture& f = built[split];
  if (tried[split]) return f;
  tried[split] = true;
  std::string dir = scratch_dir("hostile");
  std::string fx = fixture_dir();
  std::string cc = split ? "clang++ -std=c++20 -gsplit-dwarf" : "g++";
  Command c =
      run("cd " + dir + " && " + cc + " -O2 -g -gdwarf-5 -I" + fx + " " + fx + "/main.cpp " + fx +
          "/second.cpp -o prog" + (split ? " && llvm-dwp -e prog -o prog.dwp" : ""));
  if (c.status != 0) return f;
  f.elf = read_elf(dir + "/prog");
  if (split) f.dwp = read_elf(dir + "/prog.dwp");
  std::vector<uint64_t> all = addresses_of(f.elf, "_ZN4demo");
  for (size_t i = 0; i < all.size(); i += 5) f.addrs.push_back(all[i]);
  f.ok = f.elf.ok && (!split || f.dwp.ok) && !f.addrs.empty();
  run("rm -rf " + dir);
  return f;
}

// Owned copies of every section, each in a buffer of exactly its size.
struct Owned {
  std::vector<std::unique_ptr<uint8_t[]>> bufs;
  orva::Bytes copy(orva::Bytes b, size_t len) {
    if (len == 0) return orva::Bytes();
    bufs.emplace_back(new uint8_t[len]);
    memcpy(bufs.back().get(), b.ptr, len);
    return orva::Bytes(bufs.back().get(), len);
  }
};

std::vector<orva::Bytes*> fields(dw::Sections& s) {
  return {&s.abbrev,   &s.addr,   &s.aranges,  &s.info, &s.line,        &s.line_str, &s.loc,
          &s.loclists, &s.ranges, &s.rnglists, &s.str,  &s.str_offsets, &s.types};
}
std::vector<orva::Bytes*> fields(dw::PackageSections& p) {
  std::vector<orva::Bytes*> v = fields(p.dwo);
  v.push_back(&p.cu_index);
  v.push_back(&p.tu_index);
  return v;
}

// Runs every sample address through a context over the given sections and
// touches what comes back.
size_t exercise(const dw::Sections& s, const dw::PackageSections* p,
                const std::vector<uint64_t>& addrs) {
  dw::Context* cx = dw::new_context(s, nullptr, p);
  if (!cx) return 0;
  size_t frames = 0, sum = 0;
  for (uint64_t a : addrs) {
    dw::find_frames(*cx, a, [&](const dw::Frame& f) {
      ++frames;
      if (f.name.is_some())
        for (size_t i = 0; i < f.name->len; ++i) sum += (*f.name)[i];
      if (f.file.is_some())
        for (size_t i = 0; i < f.file->len; ++i) sum += (*f.file)[i];
    });
  }
  dw::drop_context(cx);
  return frames + (sum & 1);
}

TEST(DwarfHostile, TruncatedSectionsOnlyShortenAnswers) {
  for (bool split : {false, true}) {
    if (split && (!have_tool("clang++") || !have_tool("llvm-dwp"))) continue;
    const Fixture& f = fixture(split);
    ASSERT_TRUE(f.ok);
    dw::Sections base = debug_sections(f.elf);
    dw::PackageSections pkg = package_sections(f.dwp);
    ASSERT_GT(exercise(base, split ? &pkg : nullptr, f.addrs), f.addrs.size());
    size_t nmain = fields(base).size();
    size_t total = nmain + (split ? fields(pkg).size() : 0);
    for (size_t k = 0; k < total; ++k) {
      dw::Sections s = base;
      dw::PackageSections p = pkg;
      orva::Bytes* target = k < nmain ? fields(s)[k] : fields(p)[k - nmain];
      size_t len = target->len;
      if (len == 0) continue;
      for (size_t cut : {size_t{0}, size_t{1}, size_t{5}, size_t{11}, len / 3, len / 2, len - 1}) {
        if (cut >= len) continue;
        Owned own;
        dw::Sections cs = s;
        dw::PackageSections cp = p;
        auto sf = fields(cs);
        for (size_t i = 0; i < sf.size(); ++i) *sf[i] = own.copy(*sf[i], sf[i]->len);
        auto pf = fields(cp);
        for (size_t i = 0; i < pf.size(); ++i) *pf[i] = own.copy(*pf[i], pf[i]->len);
        orva::Bytes* t = k < nmain ? fields(cs)[k] : fields(cp)[k - nmain];
        *t = own.copy(*t, cut);
        exercise(cs, split ? &cp : nullptr, f.addrs);
      }
    }
  }
}

TEST(DwarfHostile, BitFlippedSectionsNeverCrash) {
  for (bool split : {false, true}) {
    if (split && (!have_tool("clang++") || !have_tool("llvm-dwp"))) continue;
    const Fixture& f = fixture(split);
    ASSERT_TRUE(f.ok);
    dw::Sections base = debug_sections(f.elf);
    dw::PackageSections pkg = package_sections(f.dwp);
    ASSERT_GT(exercise(base, split ? &pkg : nullptr, f.addrs), f.addrs.size());
    std::mt19937_64 rng(split ? 0x5eed : 0xfeed);
    for (int round = 0; round < 300; ++round) {
      Owned own;
      dw::Sections s = base;
      dw::PackageSections p = pkg;
      auto all = fields(s);
      if (split)
        for (orva::Bytes* b : fields(p)) all.push_back(b);
      for (orva::Bytes* b : all) *b = own.copy(*b, b->len);
      // One to eight sections, each with one to eight flipped bits.
      int sections = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < sections; ++i) {
        orva::Bytes* b = all[rng() % all.size()];
        if (b->len == 0) continue;
        int flips = 1 + static_cast<int>(rng() % 8);
        uint8_t* w = const_cast<uint8_t*>(b->ptr);
        for (int j = 0; j < flips; ++j)
          w[rng() % b->len] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      exercise(s, split ? &p : nullptr, f.addrs);
    }
  }
}

// --- hand-made units --------------------------------------------------------

struct Out {
  std::vector<uint8_t> b;
  Out& u8(uint64_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Out& u16(uint64_t v) { return u8(v).u8(v >> 8); }
  Out& u32(uint64_t v) { return u16(v).u16(v >> 16); }
  Out& u64(uint64_t v) { return u32(v).u32(v >> 32); }
  Out& uleb(uint64_t v) {
    do {
      uint8_t c = v & 0x7f;
      v >>= 7;
      u8(c | (v ? 0x80 : 0));
    } while (v);
    return *this;
  }
  Out& str(const char* s) {
    while (*s) u8(static_cast<uint8_t>(*s++));
    return u8(0);
  }
  Out& bytes(const Out& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  size_t size() const { return b.size(); }
  orva::Bytes view() const { return orva::Bytes(b.data(), b.size()); }
};

constexpr uint32_t TAG_CU = 0x11, TAG_SUB = 0x2e, TAG_INL = 0x1d;
constexpr uint32_t AT_NAME = 0x03, AT_LOW = 0x11, AT_HIGH = 0x12, AT_ORIGIN = 0x31,
                   AT_CALL_LINE = 0x59;
constexpr uint32_t FORM_ADDR = 0x01, FORM_DATA8 = 0x07, FORM_STRING = 0x08, FORM_REF4 = 0x13,
                   FORM_DATA1 = 0x0b, FORM_INDIRECT = 0x16;

// Abbreviations: 1 compile unit, 2 subprogram (children), 3 inlined call
// (children), 4 inlined call (none), 5 a DIE whose one attribute is indirect.
Out abbrevs() {
  Out a;
  a.uleb(1).uleb(TAG_CU).u8(1).uleb(AT_LOW).uleb(FORM_ADDR).uleb(AT_HIGH).uleb(FORM_DATA8);
  a.uleb(0).uleb(0);
  a.uleb(2).uleb(TAG_SUB).u8(1).uleb(AT_NAME).uleb(FORM_STRING).uleb(AT_LOW).uleb(FORM_ADDR);
  a.uleb(AT_HIGH).uleb(FORM_DATA8).uleb(AT_ORIGIN).uleb(FORM_REF4).uleb(0).uleb(0);
  for (int code : {3, 4}) {
    a.uleb(code).uleb(TAG_INL).u8(code == 3).uleb(AT_LOW).uleb(FORM_ADDR).uleb(AT_HIGH);
    a.uleb(FORM_DATA8).uleb(AT_ORIGIN).uleb(FORM_REF4).uleb(AT_CALL_LINE).uleb(FORM_DATA1);
    a.uleb(0).uleb(0);
  }
  a.uleb(5).uleb(0x34).u8(0).uleb(AT_NAME).uleb(FORM_INDIRECT).uleb(0).uleb(0);
  a.uleb(0);
  return a;
}

// A version 4 unit around `dies` (offsets in `dies` are unit-relative, so
// the first DIE is at 11).
Out unit(const Out& dies) {
  Out u;
  u.u32(dies.size() + 7).u16(4).u32(0).u8(8).bytes(dies);
  return u;
}

constexpr uint64_t LOW = 0x1000, SIZE = 0x100;

TEST(DwarfHostile, OriginCyclesEndAndKeepTheChain) {
  // A subprogram whose abstract origin is itself, holding an inlined call
  // whose origin is the subprogram: names never resolve, lookups end.
  Out d;
  d.uleb(1).u64(LOW).u64(SIZE);
  size_t sub = 11 + d.size();
  d.uleb(2).str("").u64(LOW).u64(SIZE).u32(sub);
  d.uleb(4).u64(LOW).u64(0x10).u32(sub).u8(7);
  d.u8(0).u8(0);
  Out info = unit(d), abbrev = abbrevs();
  dw::Sections s{};
  s.info = info.view();
  s.abbrev = abbrev.view();
  dw::Context* cx = dw::new_context(s, nullptr, nullptr);
  ASSERT_NE(cx, nullptr);
  Chain c = ours(*cx, LOW + 4);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].line, 7u);  // the call site of the inlined frame
  EXPECT_EQ(c[0].name, "");  // the only name in the chain is empty
  EXPECT_EQ(ours(*cx, LOW + 0x20).size(), 1u);
  EXPECT_TRUE(ours(*cx, LOW + SIZE).empty());
  dw::drop_context(cx);
}

TEST(DwarfHostile, AbsurdNestingIsCapped) {
  // 20 000 inlined calls nested in each other, all covering the address.
  Out d;
  d.uleb(1).u64(LOW).u64(SIZE);
  size_t sub = 11 + d.size();
  d.uleb(2).str("outer").u64(LOW).u64(SIZE).u32(0);
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) d.uleb(3).u64(LOW).u64(SIZE).u32(sub).u8(i & 0xff);
  for (int i = 0; i < depth + 2; ++i) d.u8(0);
  Out info = unit(d), abbrev = abbrevs();
  dw::Sections s{};
  s.info = info.view();
  s.abbrev = abbrev.view();
  dw::Context* cx = dw::new_context(s, nullptr, nullptr);
  ASSERT_NE(cx, nullptr);
  Chain c = ours(*cx, LOW + 1);
  EXPECT_GE(c.size(), 2u);
  EXPECT_LE(c.size(), 257u);
  EXPECT_EQ(c.back().name, "outer");
  dw::drop_context(cx);
}

TEST(DwarfHostile, IndirectFormChainsAndUnknownFormsStopTheUnit) {
  // An indirect form naming indirect again and again, then an unknown form:
  // the DIE cannot be read, so the walk stops there; the function before it
  // is still found.
  Out d;
  d.uleb(1).u64(LOW).u64(SIZE);
  d.uleb(2).str("before").u64(LOW).u64(0x10).u32(0).u8(0);
  d.uleb(5);
  for (int i = 0; i < 100; ++i) d.uleb(FORM_INDIRECT);
  d.uleb(FORM_STRING).str("never");
  d.uleb(2).str("after").u64(LOW + 0x10).u64(0x10).u32(0).u8(0);
  d.u8(0);
  Out info = unit(d), abbrev = abbrevs();
  dw::Sections s{};
  s.info = info.view();
  s.abbrev = abbrev.view();
  dw::Context* cx = dw::new_context(s, nullptr, nullptr);
  ASSERT_NE(cx, nullptr);
  Chain c = ours(*cx, LOW + 1);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].name, "before");
  EXPECT_TRUE(ours(*cx, LOW + 0x11).empty());
  dw::drop_context(cx);
}

TEST(DwarfHostile, LineHeaderWithHugeCountsAndEmptyFormats) {
  // A version 5 line table claiming 2^62 directories described by an empty
  // format: reading it must not spin. The unit covering the address still
  // answers (without a location).
  Out lp;
  lp.u16(5).u8(8).u8(0);
  Out hdr;
  hdr.u8(1).u8(1).u8(1).u8(static_cast<uint8_t>(-5)).u8(14).u8(13);
  for (int n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) hdr.u8(n);
  hdr.u8(0).uleb(uint64_t{1} << 62);  // directory format count 0, huge count
  hdr.u8(0).uleb(uint64_t{1} << 62);
  lp.u32(hdr.size()).bytes(hdr);
  Out line;
  line.u32(lp.size()).bytes(lp);

  Out ab;
  ab.uleb(1).uleb(TAG_CU).u8(1).uleb(AT_LOW).uleb(FORM_ADDR).uleb(AT_HIGH).uleb(FORM_DATA8);
  ab.uleb(0x10).uleb(0x17).uleb(0).uleb(0);  // DW_AT_stmt_list, sec_offset
  ab.uleb(2).uleb(TAG_SUB).u8(0).uleb(AT_NAME).uleb(FORM_STRING).uleb(AT_LOW).uleb(FORM_ADDR);
  ab.uleb(AT_HIGH).uleb(FORM_DATA8).uleb(0).uleb(0).uleb(0);
  Out d;
  d.uleb(1).u64(LOW).u64(SIZE).u32(0);
  d.uleb(2).str("alone").u64(LOW).u64(SIZE);
  d.u8(0);
  Out info = unit(d);
  dw::Sections s{};
  s.info = info.view();
  s.abbrev = ab.view();
  s.line = line.view();
  dw::Context* cx = dw::new_context(s, nullptr, nullptr);
  ASSERT_NE(cx, nullptr);
  Chain c = ours(*cx, LOW + 2);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].name, "alone");
  EXPECT_EQ(c[0].file, "??");
  dw::drop_context(cx);
}

}  // namespace
