// Drives zelk_eh_personality with hand-made exception tables through a fake
// unwinder context: this program defines the _Unwind_ accessors the routine
// calls, so every base address an encoding can refer to is under the test's
// control. Each case prints "ok NAME" or "FAIL NAME: ..."; the exit status is
// the number of failures.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <orva/sys/personality.hpp>

namespace {

// Marks a context as made by this program. The accessors below replace the unwinder's for the
// whole process, so they may also be handed real contexts, and this word is how they tell the two
// apart.
constexpr uint64_t MAGIC = 0x46414b45435458ULL;

// Stands in for the unwinder's opaque context. The upper fields are inputs that run() fills in,
// while gr and new_ip record what the personality writes back.
struct FakeContext {
  uint64_t magic = MAGIC;
  uintptr_t ip = 0;
  int ip_before_instruction = 0;
  uintptr_t region_start = 0;
  const void* lsda = nullptr;
  uintptr_t text_base = 0;
  uintptr_t data_base = 0;
  // All-ones means "never written", so run() can tell an untouched register from one deliberately
  // set to 0.
  uintptr_t gr[2] = {~0UL, ~0UL};
  uintptr_t new_ip = 0;
};

// Returns null for a null pointer or for a context without the marker, which sends the calling
// accessor down its forwarding path. For a real context the check reads its first eight bytes,
// since magic is the first field.
FakeContext* fake(_Unwind_Context* c) {
  auto* f = reinterpret_cast<FakeContext*>(c);
  return f != nullptr && f->magic == MAGIC ? f : nullptr;
}

// RTLD_NEXT looks for the symbol in the objects after this one. A plain call by name would resolve
// to the accessor defined here and recurse.
template <typename T>
T next(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The accessors: fake contexts answer from their fields, real ones go to the
// system unwinder.
extern "C" {
void* _Unwind_GetLanguageSpecificData(_Unwind_Context* c) {
  if (auto* f = fake(c)) return const_cast<void*>(f->lsda);
  return next<void* (*)(_Unwind_Context*)>("_Unwind_GetLanguageSpecificData")(c);
}
_Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* c, int* before) {
  if (auto* f = fake(c)) {
    *before = f->ip_before_instruction;
    return f->ip;
  }
  return next<_Unwind_Ptr (*)(_Unwind_Context*, int*)>("_Unwind_GetIPInfo")(c, before);
}
_Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* c) {
  if (auto* f = fake(c)) return f->region_start;
  return next<_Unwind_Ptr (*)(_Unwind_Context*)>("_Unwind_GetRegionStart")(c);
}
_Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context* c) {
  if (auto* f = fake(c)) return f->text_base;
  return next<_Unwind_Ptr (*)(_Unwind_Context*)>("_Unwind_GetTextRelBase")(c);
}
_Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context* c) {
  if (auto* f = fake(c)) return f->data_base;
  return next<_Unwind_Ptr (*)(_Unwind_Context*)>("_Unwind_GetDataRelBase")(c);
}
void _Unwind_SetGR(_Unwind_Context* c, int reg, _Unwind_Word v) {
  if (auto* f = fake(c)) {
    // Only registers 0 and 1 are recorded, the two run() inspects; a write to another register of
    // a fake context is dropped.
    if (reg == 0 || reg == 1) f->gr[reg] = v;
    return;
  }
  next<void (*)(_Unwind_Context*, int, _Unwind_Word)>("_Unwind_SetGR")(c, reg, v);
}
void _Unwind_SetIP(_Unwind_Context* c, _Unwind_Ptr v) {
  if (auto* f = fake(c)) {
    // Stays 0 until the personality picks a landing pad, so a non-zero value also reveals an
    // installation that the return code does not announce.
    f->new_ip = v;
    return;
  }
  next<void (*)(_Unwind_Context*, _Unwind_Ptr)>("_Unwind_SetIP")(c, v);
}
}

namespace {

constexpr uintptr_t F = 0x400000;  // function start of the fake frame

// Builds an exception table. Placed at a chosen offset from an 8-aligned
// address so that position-dependent encodings are exercised.
struct Lsda {
  // The table bytes so far. The appenders below return the builder itself, so a table can be
  // written as one chain in the order the reader consumes it.
  std::vector<uint8_t> b;
  Lsda& u8(unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  template <typename T>
  Lsda& raw(T v) {
    // Copies the value in the host's byte order with no padding, so T alone decides the encoded
    // width. Callers therefore name T or pass a value of the exact type.
    uint8_t t[sizeof(T)];
    std::memcpy(t, &v, sizeof t);
    b.insert(b.end(), t, t + sizeof t);
    return *this;
  }
  Lsda& uleb(uint64_t v) {
    // The body runs before the test so that 0 still yields one byte. For 0x1234 the low seven bits
    // give 0x34, stored as 0xb4 because more follows, and then 0x24.
    do {
      uint8_t byte = v & 0x7f;
      v >>= 7;
      if (v) byte |= 0x80;
      b.push_back(byte);
    } while (v);
    return *this;
  }
  Lsda& sleb(int64_t v) {
    bool more = true;
    while (more) {
      uint8_t byte = v & 0x7f;
      v >>= 7;
      // Stops only when the remaining bits merely repeat the sign bit (0x40) of the byte just
      // made. So -0x20 is the single byte 0x60, but 0x40 needs 0xc0 0x00, because 0x40 alone would
      // read back as negative.
      if ((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)))
        more = false;
      else
        byte |= 0x80;
      b.push_back(byte);
    }
    return *this;
  }
  Lsda& bytes(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

// One call-site table in ULEB128: records {start, len, lpad, action} and an
// action table.
std::vector<uint8_t> uleb_sites(std::vector<std::vector<uint64_t>> records) {
  // Each record must hold at least four values, as they are indexed without a check. {0x10, 0x10,
  // 0x40, 0} becomes the bytes 10 10 40 00.
  Lsda l;
  for (auto& r : records) l.uleb(r[0]).uleb(r[1]).uleb(r[2]).uleb(r[3]);
  return l.b;
}

// Header tail after the landing-pad base: no type table, ULEB128 sites.
Lsda& std_tail(Lsda& l, std::vector<uint8_t> sites, std::vector<uint8_t> actions) {
  // The 0xff omits the type table, 0x01 selects ULEB128 call sites, and the length counts bytes,
  // not records. The reader finds the action table by that length. The builder is changed in
  // place, and the returned reference is the same object.
  l.u8(0xff).u8(0x01).uleb(sites.size()).bytes(sites).bytes(actions);
  return l;
}

// Besides the personality's own codes, rc can be -1 or -2 when run() finds the context in an
// inconsistent state.
struct Outcome {
  int rc;
  uintptr_t lp;  // 0 when no landing pad was installed
};

// Every table is copied here before use. The fixed address lets main() work out pc-relative
// expectations before any case runs, and the alignment makes a case's offset decide how the table
// is aligned. Offset plus table size must stay within the array.
alignas(16) uint8_t arena[4096];
// Holds the real base for the indirect case. Being a global, it lies close enough to the arena for
// a 32-bit distance, and it must keep its value until the checks run.
uintptr_t indirect_slot;

// Runs the personality once for `phase` ("search", "cleanup", "forced").
Outcome run(const uint8_t* lsda, uintptr_t ip, int before, uintptr_t region, const char* phase,
            uintptr_t tbase, uintptr_t dbase, int version = 1) {
  // A fresh context for each call, so results of one phase cannot leak into the next.
  FakeContext c;
  c.ip = ip;
  c.ip_before_instruction = before;
  c.region_start = region;
  c.lsda = lsda;
  c.text_base = tbase;
  c.data_base = dbase;
  // Any phase name other than "search" and "forced" is run as a plain cleanup. A forced unwind is
  // the cleanup phase with an extra flag.
  int actions = !std::strcmp(phase, "search")   ? _UA_SEARCH_PHASE
                : !std::strcmp(phase, "forced") ? (_UA_CLEANUP_PHASE | _UA_FORCE_UNWIND)
                                                : _UA_CLEANUP_PHASE;
  // Only its address matters here: it is the value expected in register 0.
  static _Unwind_Exception exc;
  int rc = zelk_eh_personality(version, static_cast<_Unwind_Action>(actions), 0, &exc,
                               reinterpret_cast<_Unwind_Context*>(&c));
  if (rc == _URC_INSTALL_CONTEXT) {
    // An installed pad must receive the exception pointer in register 0 and a selector of 0 in
    // register 1. The -1 matches no expected code, so the case fails.
    if (c.gr[0] != reinterpret_cast<uintptr_t>(&exc) || c.gr[1] != 0) return {-1, 0};
    return {rc, c.new_ip};
  }
  // Without an installation the context must be untouched; -2 reports a personality that wrote to
  // it anyway.
  if (c.new_ip != 0 || c.gr[0] != ~0UL) return {-2, 0};
  return {rc, 0};
}

int failures = 0;

// Filled by position in main(), so reordering or inserting fields changes the meaning of every
// case. The two trailing defaults let most cases leave them out.
struct Case {
  std::string name;
  Lsda lsda;
  size_t offset;  // where in the arena the table starts
  uintptr_t ip;   // as _Unwind_GetIPInfo reports it
  // When 0, ip is a return address and is moved back by one before the lookup; when 1 it is used
  // as it is.
  int before;
  uintptr_t region;
  uintptr_t tbase, dbase;
  int search_rc;
  int cleanup_rc;
  uintptr_t lp;   // expected landing pad when cleanup_rc is 7
  int forced_rc;  // -1: same as cleanup
  bool null_lsda = false;
  int version = 1;
};

void check(Case c) {
  // Clears the remains of a longer earlier table, so bytes past the end of this one read as zero
  // and the order of cases does not matter.
  std::memset(arena, 0, sizeof arena);
  if (!c.lsda.b.empty()) std::memcpy(arena + c.offset, c.lsda.b.data(), c.lsda.b.size());
  const uint8_t* lsda = c.null_lsda ? nullptr : arena + c.offset;
  Outcome s = run(lsda, c.ip, c.before, c.region, "search", c.tbase, c.dbase, c.version);
  Outcome p = run(lsda, c.ip, c.before, c.region, "cleanup", c.tbase, c.dbase, c.version);
  Outcome f = run(lsda, c.ip, c.before, c.region, "forced", c.tbase, c.dbase, c.version);
  // Resolves the -1 shorthand first, so the comparison below is against a real code and run()'s
  // own -1 can never pass as expected.
  int forced_rc = c.forced_rc == -1 ? c.cleanup_rc : c.forced_rc;
  uintptr_t lp = c.cleanup_rc == 7 ? c.lp : 0;
  // Worked out separately because a filter installs F + 0x40 in plain cleanup but is expected to
  // leave no pad in a forced unwind.
  uintptr_t forced_lp = forced_rc == 7 ? c.lp : 0;
  // The search phase may only report; a landing pad set there fails the case whatever the code.
  if (s.rc != c.search_rc || s.lp != 0 || p.rc != c.cleanup_rc || p.lp != lp || f.rc != forced_rc ||
      f.lp != forced_lp) {
    std::printf("FAIL %s: search %d, cleanup %d lp %#lx, forced %d lp %#lx\n", c.name.c_str(), s.rc,
                p.rc, static_cast<unsigned long>(p.lp), f.rc, static_cast<unsigned long>(f.lp));
    ++failures;
  } else {
    std::printf("ok %s\n", c.name.c_str());
  }
}

// A table with landing-pad base `base` (already encoded after its encoding
// byte) and one cleanup record [0x10, 0x20) -> pad 0x40.
Lsda with_base(std::vector<uint8_t> base_bytes) {
  Lsda l;
  l.bytes(base_bytes);
  return std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {});
}

template <typename T>
std::vector<uint8_t> enc(uint8_t e, T v) {
  // The value always lands at offset 1 of the table, which the pc-relative cases rely on when they
  // compute its address.
  Lsda l;
  l.u8(e).raw(v);
  return l.b;
}

}  // namespace

int main() {
  // The unwinder's reason codes: continue, handler found, phase 1 error, phase 2 error, install
  // context. A malformed table gives FATAL1 in both phases, while a readable table with no
  // matching record gives FATAL1 in search and FATAL2 in cleanup, so the pair tells the two apart.
  const int S_CONT = 8, S_FOUND = 6, FATAL1 = 3, FATAL2 = 2, INSTALL = 7;
  const uintptr_t IP = F + 0x16;  // minus 1: 0x15, inside [0x10, 0x20)
  std::vector<Case> cases;

  // The usual compiler output: base omitted, ULEB128 call sites.
  {
    Lsda l;
    l.u8(0xff);
    // With the base omitted, pads count from the function start: offset 0x15 falls in the record,
    // giving F + 0x40. Action 0 means cleanup only, so search carries on.
    cases.push_back({"cleanup region", std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {}), 0, IP,
                     0, F, 0, 0, S_CONT, INSTALL, F + 0x40, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    // Action numbers are byte offsets plus one, so 1 selects the first byte of the action table.
    cases.push_back({"action record with type index 0 is a cleanup",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 1}}), {0x00, 0x00}), 0, IP, 0, F, 0,
                     0, S_CONT, INSTALL, F + 0x40, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    cases.push_back({"catch region", std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 1}}), {0x01, 0x00}),
                     0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    // 0x7f is -1 in SLEB128, and a negative type index marks a filter.
    cases.push_back({"filter region, skipped by a forced unwind",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 1}}), {0x7f, 0x00}), 0, IP, 0, F, 0,
                     0, S_FOUND, INSTALL, F + 0x40, S_CONT});
  }
  {
    Lsda l;
    // The first record is a catch, which a forced unwind would install; the expected S_CONT shows
    // that the second one, 0x7e or -2, was read.
    l.u8(0xff);
    // Two action records; entry 3 is the second one (byte offset 2).
    cases.push_back({"second action record",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 3}}), {0x01, 0x00, 0x7e, 0x7d}), 0,
                     IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, S_CONT});
  }
  {
    Lsda l;
    l.u8(0xff);
    // A pad of 0 means there is none, not a pad at the function start.
    cases.push_back({"record without landing pad",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0, 0}}), {}), 0, IP, 0, F, 0, 0, S_CONT,
                     S_CONT, 0, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    cases.push_back(
        {"second record applies",
         std_tail(l, uleb_sites({{0x0, 0x10, 0x30, 0}, {0x10, 0x10, 0x48, 1}}), {0x01, 0x00}), 0,
         IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x48, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    // Moved back by one, the offset is 0xf, just short of the record.
    cases.push_back({"ip below the first record terminates",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {}), 0, F + 0x10, 0, F, 0, 0,
                     FATAL1, FATAL2, 0, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    cases.push_back({"ip before the instruction is not moved back",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {}), 0, F + 0x10, 1, F, 0, 0,
                     S_CONT, INSTALL, F + 0x40, -1});
  }
  {
    Lsda l;
    l.u8(0xff);
    // 0x21 less one is 0x20, the exclusive end of the record.
    cases.push_back({"ip beyond every record terminates",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {}), 0, F + 0x21, 0, F, 0, 0,
                     FATAL1, FATAL2, 0, -1});
  }
  cases.push_back(
      {"no table: nothing to do", Lsda{}, 0, IP, 0, F, 0, 0, S_CONT, S_CONT, 0, -1, true});
  {
    Lsda l;
    l.u8(0xff);
    cases.push_back({"unwinder interface version 2",
                     std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {}), 0, IP, 0, F, 0, 0,
                     FATAL1, FATAL1, 0, -1, false, 2});
  }
  {
    // A type table offset is skipped; its contents are never read.
    Lsda l;
    // std_tail cannot be used because it omits the type table. The offset 0x1234 points far past
    // the table's end, and its two bytes must be consumed for the call-site encoding to be found.
    l.u8(0xff).u8(0x9b).uleb(0x1234).u8(0x01);
    auto sites = uleb_sites({{0x10, 0x10, 0x40, 1}});
    l.uleb(sites.size()).bytes(sites).bytes({0x01, 0x00});
    cases.push_back({"type table present", l, 0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  }

  // Landing-pad base encodings.
  cases.push_back({"base absptr", with_base(enc<uint64_t>(0x00, 0x500000)), 0, IP, 0, F, 0, 0,
                   S_CONT, INSTALL, 0x500040, -1});
  // In an encoding byte the low four bits give the value format, the next three the base, and 0x80
  // an indirection. With no base, the pointer-sized format 0x00 is accepted, but the same value as
  // explicit udata8 is not.
  cases.push_back({"base udata8 absolute is malformed", with_base(enc<uint64_t>(0x04, 0x500000)), 0,
                   IP, 0, F, 0, 0, FATAL1, FATAL1, 0, -1});
  cases.push_back({"base udata4 absolute is malformed", with_base(enc<uint32_t>(0x03, 0x500000)), 0,
                   IP, 0, F, 0, 0, FATAL1, FATAL1, 0, -1});
  {
    // pcrel sdata4: relative to the address of the value itself (offset 1).
    uintptr_t at = reinterpret_cast<uintptr_t>(arena) + 1;
    // Only the pad moves with the base; the call-site lookup still counts from the function start.
    cases.push_back({"base pcrel sdata4", with_base(enc<int32_t>(0x1b, -0x2000)), 0, IP, 0, F, 0, 0,
                     S_CONT, INSTALL, at - 0x2000 + 0x40, -1});
  }
  cases.push_back({"base textrel udata4", with_base(enc<uint32_t>(0x23, 0x100)), 0, IP, 0, F,
                   0x600000, 0, S_CONT, INSTALL, 0x600140, -1});
  cases.push_back({"base textrel udata4 with no text base is malformed",
                   with_base(enc<uint32_t>(0x23, 0x100)), 0, IP, 0, F, 0, 0, FATAL1, FATAL1, 0,
                   -1});
  // 0x700000 - 0x100 + 0x40 is 0x6fff40, which comes out only if the value is sign-extended.
  cases.push_back({"base datarel sdata4 negative", with_base(enc<int32_t>(0x3b, -0x100)), 0, IP, 0,
                   F, 0, 0x700000, S_CONT, INSTALL, 0x6fff40, -1});
  cases.push_back({"base datarel sdata2", with_base(enc<int16_t>(0x3a, -2)), 0, IP, 0, F, 0,
                   0x700000, S_CONT, INSTALL, 0x70003e, -1});
  cases.push_back({"base datarel sdata8", with_base(enc<int64_t>(0x3c, 0x10)), 0, IP, 0, F, 0,
                   0x700000, S_CONT, INSTALL, 0x700050, -1});
  // The pointer-sized format takes its value as absolute even when the data base is 0, unlike the
  // udata2 case that follows.
  cases.push_back({"base datarel absptr with no data base",
                   with_base(enc<uint64_t>(0x30, 0x500000)), 0, IP, 0, F, 0, 0, S_CONT, INSTALL,
                   0x500040, -1});
  cases.push_back({"base datarel udata2 with no data base is malformed",
                   with_base(enc<uint16_t>(0x32, 0x10)), 0, IP, 0, F, 0, 0, FATAL1, FATAL1, 0, -1});
  {
    Lsda b;
    b.u8(0x41).uleb(0x1000);
    cases.push_back({"base funcrel uleb128", with_base(b.b), 0, IP, 0, F, 0, 0, S_CONT, INSTALL,
                     F + 0x1040, -1});
    // An ip of 0x16 with region 0 still gives offset 0x15, inside the record, so the missing
    // function start is the only thing wrong.
    cases.push_back({"base funcrel with no function start is malformed", with_base(b.b), 0, 0x16, 0,
                     0, 0, 0, FATAL1, FATAL1, 0, -1});
  }
  {
    Lsda b;
    b.u8(0x49).sleb(-0x20);
    cases.push_back(
        {"base funcrel sleb128", with_base(b.b), 0, IP, 0, F, 0, 0, S_CONT, INSTALL, F + 0x20, -1});
  }
  cases.push_back({"base funcrel udata2", with_base(enc<uint16_t>(0x42, 0x200)), 0, IP, 0, F, 0, 0,
                   S_CONT, INSTALL, F + 0x240, -1});
  cases.push_back({"base funcrel udata8", with_base(enc<uint64_t>(0x44, 0x200)), 0, IP, 0, F, 0, 0,
                   S_CONT, INSTALL, F + 0x240, -1});
  {
    // aligned: the table starts at offset 3, so after the encoding byte the
    // reader skips to the next multiple of 8 (offset 8 of the arena).
    Lsda l;
    // The encoding byte sits at arena offset 3, the four zeros fill 4 to 7, and the value starts
    // at 8.
    l.u8(0x50).u8(0).u8(0).u8(0).u8(0).raw<uint64_t>(0x500000);
    std_tail(l, uleb_sites({{0x10, 0x10, 0x40, 0}}), {});
    cases.push_back({"base aligned", l, 3, IP, 0, F, 0, 0, S_CONT, INSTALL, 0x500040, -1});
  }
  {
    // indirect pcrel: the computed address holds the base.
    indirect_slot = 0x510000;
    uintptr_t at = reinterpret_cast<uintptr_t>(arena) + 1;
    // The distance is taken from the value's own address, not from the table start, as the reader
    // adds it to that address.
    int32_t v = static_cast<int32_t>(reinterpret_cast<intptr_t>(&indirect_slot) -
                                     static_cast<intptr_t>(at));
    cases.push_back({"base indirect pcrel sdata4", with_base(enc<int32_t>(0x9b, v)), 0, IP, 0, F, 0,
                     0, S_CONT, INSTALL, 0x510040, -1});
  }
  cases.push_back({"base sleb128 absolute is malformed", with_base({0x09, 0x10}), 0, IP, 0, F, 0, 0,
                   FATAL1, FATAL1, 0, -1});
  cases.push_back({"unknown value format is malformed", with_base({0x05, 0, 0, 0, 0}), 0, IP, 0, F,
                   0, 0, FATAL1, FATAL1, 0, -1});
  cases.push_back({"unknown base is malformed", with_base(enc<uint64_t>(0x60, 0x500000)), 0, IP, 0,
                   F, 0, 0, FATAL1, FATAL1, 0, -1});

  // Call-site encodings.
  auto sites_in = [](uint8_t encoding, auto put) {
    // The record bytes are built apart first because their length has to precede them. The action
    // field is ULEB128 whatever the encoding of the other three, and the fixed action table makes
    // action 1 a catch.
    Lsda s;
    put(s);
    Lsda l;
    l.u8(0xff).u8(0xff).u8(encoding).uleb(s.b.size()).bytes(s.b).bytes({0x01, 0x00});
    return l;
  };
  cases.push_back({"call sites udata4",
                   sites_in(0x03,
                            [](Lsda& s) {
                              s.raw<uint32_t>(0x10).raw<uint32_t>(0x10).raw<uint32_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  cases.push_back({"call sites udata2",
                   sites_in(0x02,
                            [](Lsda& s) {
                              s.raw<uint16_t>(0x10).raw<uint16_t>(0x10).raw<uint16_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  cases.push_back({"call sites udata8",
                   sites_in(0x04,
                            [](Lsda& s) {
                              s.raw<uint64_t>(0x10).raw<uint64_t>(0x10).raw<uint64_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  cases.push_back({"call sites absptr",
                   sites_in(0x00,
                            [](Lsda& s) {
                              s.raw<uint64_t>(0x10).raw<uint64_t>(0x10).raw<uint64_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  cases.push_back({"call sites sdata4",
                   sites_in(0x0b,
                            [](Lsda& s) {
                              s.raw<int32_t>(0x10).raw<int32_t>(0x10).raw<int32_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  // Here the pad 0x40 takes two bytes, so the table is five bytes long: 10 10 c0 00 01.
  cases.push_back({"call sites sleb128",
                   sites_in(0x09, [](Lsda& s) { s.sleb(0x10).sleb(0x10).sleb(0x40).uleb(1); }), 0,
                   IP, 0, F, 0, 0, S_FOUND, INSTALL, F + 0x40, -1});
  cases.push_back({"call sites in an unknown format are malformed",
                   sites_in(0x07,
                            [](Lsda& s) {
                              s.raw<uint32_t>(0x10).raw<uint32_t>(0x10).raw<uint32_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, FATAL1, FATAL1, 0, -1});
  cases.push_back({"call sites with a base are malformed",
                   sites_in(0x1b,
                            [](Lsda& s) {
                              s.raw<uint32_t>(0x10).raw<uint32_t>(0x10).raw<uint32_t>(0x40).uleb(1);
                            }),
                   0, IP, 0, F, 0, 0, FATAL1, FATAL1, 0, -1});
  // The same encoding is malformed when a record has to be read; with no records it is never
  // applied, so the result is the ordinary termination.
  cases.push_back({"empty call-site table with a base terminates", sites_in(0x1b, [](Lsda&) {}), 0,
                   IP, 0, F, 0, 0, FATAL1, FATAL2, 0, -1});
  cases.push_back({"empty call-site table terminates", sites_in(0x01, [](Lsda&) {}), 0, IP, 0, F, 0,
                   0, FATAL1, FATAL2, 0, -1});

  // Cases run only after all are built, sharing the one arena in turn.
  for (auto& c : cases) check(c);
  return failures;
}
