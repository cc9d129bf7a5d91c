/*
 * Finds out which x86 instruction set extensions can be used and caches the answer as bit words.
 * read_cpuid gathers the raw CPUID registers and the XCR0 mask into one struct, and features_from
 * turns that struct into feature bits without touching the hardware itself. detect_and_initialize
 * runs the two in that order and publishes the words in the shared atomic CACHE. Extensions with
 * extra register state are reported only if the operating system has enabled that state, not
 * merely because the processor has them.
 */
#include <cpuid.h>

#include <orva/detect/cache.hpp>

namespace orva::arch::x86 {

// The enum value is the index, so this table must keep the exact order of Feature. A name inserted
// in the wrong place would shift the names after it without a compile error.
Str feature_to_str(Feature f) {
  static constexpr const char* NAMES[FEATURE_COUNT] = {"aes",
                                                       "pclmulqdq",
                                                       "rdrand",
                                                       "rdseed",
                                                       "tsc",
                                                       "mmx",
                                                       "sse",
                                                       "sse2",
                                                       "sse3",
                                                       "ssse3",
                                                       "sse4.1",
                                                       "sse4.2",
                                                       "sse4a",
                                                       "sha",
                                                       "avx",
                                                       "avx2",
                                                       "sha512",
                                                       "sm3",
                                                       "sm4",
                                                       "avx512f",
                                                       "avx512cd",
                                                       "avx512er",
                                                       "avx512pf",
                                                       "avx512bw",
                                                       "avx512dq",
                                                       "avx512vl",
                                                       "avx512ifma",
                                                       "avx512vbmi",
                                                       "avx512vpopcntdq",
                                                       "avx512vbmi2",
                                                       "gfni",
                                                       "vaes",
                                                       "vpclmulqdq",
                                                       "avx512vnni",
                                                       "avx512bitalg",
                                                       "avx512bf16",
                                                       "avx512vp2intersect",
                                                       "avx512fp16",
                                                       "avxifma",
                                                       "avxneconvert",
                                                       "avxvnni",
                                                       "avxvnniint16",
                                                       "avxvnniint8",
                                                       "amx-tile",
                                                       "amx-int8",
                                                       "amx-bf16",
                                                       "amx-fp16",
                                                       "amx-complex",
                                                       "amx-avx512",
                                                       "amx-fp8",
                                                       "amx-movrs",
                                                       "amx-tf32",
                                                       "apxf",
                                                       "avx10.1",
                                                       "avx10.2",
                                                       "f16c",
                                                       "fma",
                                                       "bmi1",
                                                       "bmi2",
                                                       "lzcnt",
                                                       "tbm",
                                                       "popcnt",
                                                       "fxsr",
                                                       "xsave",
                                                       "xsaveopt",
                                                       "xsaves",
                                                       "xsavec",
                                                       "cmpxchg16b",
                                                       "kl",
                                                       "widekl",
                                                       "adx",
                                                       "rtm",
                                                       "movbe",
                                                       "movrs",
                                                       "ermsb",
                                                       "xop"};
  return Str::from_cstr(NAMES[static_cast<u32>(f)]);
}

}  // namespace orva::arch::x86

namespace orva::detect::os {

namespace {

inline bool bit(u32 v, u32 b) { return (v >> b) & 1; }

struct Regs {
  u32 eax, ebx, ecx, edx;
};
// Some leaves are split into subleaves chosen by ECX, so `sub` is passed each time, with 0 as the
// default.
Regs cpuid(u32 leaf, u32 sub = 0) {
  Regs r;
  __cpuid_count(leaf, sub, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// The array type admits only literals of 12 characters plus the terminator. The comparison covers
// just the 12, since the CPUID vendor string has no terminator.
bool vendor_is(const CpuidLeaves& l, const char (&v)[13]) {
  return __builtin_memcmp(l.vendor, v, 12) == 0;
}

}  // namespace

// Starts from a zeroed struct, so a leaf that is not read looks like one with no features. Later
// code can therefore test bits without asking whether the leaf existed.
CpuidLeaves read_cpuid() {
  CpuidLeaves l{};
  Regs r0 = cpuid(0);
  l.max_basic = r0.eax;
  // The vendor text is spread over EBX, EDX and ECX in that order, not in register order: `Genu`,
  // `ineI`, `ntel`.
  __builtin_memcpy(l.vendor, &r0.ebx, 4);
  __builtin_memcpy(l.vendor + 4, &r0.edx, 4);
  __builtin_memcpy(l.vendor + 8, &r0.ecx, 4);
  if (l.max_basic == 0) return l;
  Regs r1 = cpuid(1);
  l.l1_ecx = r1.ecx;
  l.l1_edx = r1.edx;
  // Leaves above the reported maximum do not return meaningful data, so each higher basic leaf is
  // read only after a check of max_basic or of a feature bit announcing it.
  if (l.max_basic >= 7) {
    Regs r7 = cpuid(7);
    l.l7_ebx = r7.ebx;
    l.l7_ecx = r7.ecx;
    l.l7_edx = r7.edx;
    Regs r71 = cpuid(7, 1);
    l.l7_1_eax = r71.eax;
    l.l7_1_edx = r71.edx;
  }
  l.max_extended = cpuid(0x80000000).eax;
  if (l.max_extended != 0) l.e1_ecx = cpuid(0x80000001).ecx;
  // This leaf depends on a bit from leaf 7, so leaf 7 has to be read first. If it was skipped, the
  // bit is zero and so is this field.
  if (bit(l.l7_ecx, 23)) l.l19_ebx = cpuid(0x19).ebx;
  if (l.max_basic >= 0xd) l.ld_1_eax = cpuid(0xd, 1).eax;
  if (l.max_basic >= 0x1e) l.l1e_1_eax = cpuid(0x1e, 1).eax;
  if (bit(l.l7_1_edx, 19)) l.l24_ebx = cpuid(0x24).ebx;
  // The register-state mask is readable only when the OS enabled xsave.
  if (bit(l.l1_ecx, 26) && bit(l.l1_ecx, 27)) {
    u32 lo, hi;
    // With ECX = 0 this reads XCR0, split over EDX:EAX. The instruction faults unless the system
    // has turned on OSXSAVE, which is why bit 27 is tested above.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    l.xcr0 = (static_cast<u64>(hi) << 32) | lo;
  }
  return l;
}

// Works only from the given leaves, so the same struct yields the same words on any machine. Later
// steps depend on earlier ones: the AVX10.2 and BMI decisions read back bits already set.
void features_from(const CpuidLeaves& l, u64 out[3]) {
  using F = arch::x86::Feature;
  // Each word holds 63 features and leaves bit 63 unused by them. Two words cover indexes 0 to
  // 125; index 63, for example, goes to word 1, bit 0.
  u64 w[2] = {0, 0};
  // Setting with `on` false leaves the word as it is, so this can add a feature but not withdraw
  // one.
  auto set = [&](F f, bool on) {
    u32 n = static_cast<u32>(f);
    if (on) w[n / 63] |= u64{1} << (n % 63);
  };
  auto has = [&](F f) {
    u32 n = static_cast<u32>(f);
    return (w[n / 63] >> (n % 63)) & 1;
  };
  // A maximum basic leaf of 0 means leaf 1 was not read, so no feature is reported and the words
  // carry just the initialized mark.
  if (l.max_basic != 0) {
    set(F::aes, bit(l.l1_ecx, 25));
    set(F::pclmulqdq, bit(l.l1_ecx, 1));
    set(F::rdrand, bit(l.l1_ecx, 30));
    set(F::rdseed, bit(l.l7_ebx, 18));
    set(F::tsc, bit(l.l1_edx, 4));
    set(F::mmx, bit(l.l1_edx, 23));
    set(F::sse, bit(l.l1_edx, 25));
    set(F::sse2, bit(l.l1_edx, 26));
    set(F::sse3, bit(l.l1_ecx, 0));
    set(F::ssse3, bit(l.l1_ecx, 9));
    set(F::sse4_1, bit(l.l1_ecx, 19));
    set(F::sse4_2, bit(l.l1_ecx, 20));
    set(F::sha, bit(l.l7_ebx, 29));
    set(F::gfni, bit(l.l7_ecx, 8));
    set(F::vaes, bit(l.l7_ecx, 9));
    set(F::vpclmulqdq, bit(l.l7_ecx, 10));
    set(F::f16c, bit(l.l1_ecx, 29));
    set(F::bmi1, bit(l.l7_ebx, 3));
    set(F::bmi2, bit(l.l7_ebx, 8));
    set(F::lzcnt, bit(l.e1_ecx, 5));
    set(F::popcnt, bit(l.l1_ecx, 23));
    set(F::fxsr, bit(l.l1_edx, 24));
    set(F::cmpxchg16b, bit(l.l1_ecx, 13));
    set(F::adx, bit(l.l7_ebx, 19));
    set(F::rtm, bit(l.l7_ebx, 11));
    set(F::movbe, bit(l.l1_ecx, 22));
    set(F::movrs, bit(l.l7_1_eax, 31));
    set(F::ermsb, bit(l.l7_ebx, 9));
    // The details in leaf 0x19 count only if leaf 7 announced them, the same condition under which
    // read_cpuid fetched that leaf.
    if (bit(l.l7_ecx, 23)) {
      set(F::kl, bit(l.l19_ebx, 0));
      set(F::widekl, bit(l.l19_ebx, 2));
    }
    // These extended-leaf bits are interpreted only for the two named vendors; for others the
    // features stay unset.
    if (vendor_is(l, "AuthenticAMD") || vendor_is(l, "HygonGenuine")) {
      set(F::sse4a, bit(l.e1_ecx, 6));
      set(F::tbm, bit(l.e1_ecx, 21));
      set(F::xop, bit(l.e1_ecx, 11));
    }
    // The same two bits guarded the XCR0 read, so past this point the mask really came from the
    // processor. Without them, none of the features inside this block are reported.
    if (bit(l.l1_ecx, 26) && bit(l.l1_ecx, 27)) {
      u64 xcr0 = l.xcr0;
      // Both tile state bits, 17 and 18, must be enabled. Comparing with the full mask matters,
      // since a plain nonzero test would accept just one of them.
      if ((xcr0 & 0x60000) == 0x60000) {
        set(F::amx_tile, bit(l.l7_edx, 24));
        set(F::amx_int8, bit(l.l7_edx, 25));
        set(F::amx_bf16, bit(l.l7_edx, 22));
        set(F::amx_fp16, bit(l.l7_1_eax, 21));
        set(F::amx_complex, bit(l.l7_1_edx, 8));
        if (l.max_basic >= 0x1e) {
          set(F::amx_avx512, bit(l.l1e_1_eax, 7));
          set(F::amx_fp8, bit(l.l1e_1_eax, 4));
          set(F::amx_tf32, bit(l.l1e_1_eax, 6));
          set(F::amx_movrs, bit(l.l1e_1_eax, 8));
        }
      }
      if (bit(l.l7_1_edx, 21) && (xcr0 & 0x80000)) set(F::apxf, true);
      // Bits 1 and 2 cover the XMM and YMM state. An AVX-capable processor under a system that
      // does not save YMM registers therefore reports no AVX here.
      if ((xcr0 & 6) == 6) {
        set(F::xsave, true);
        if (l.max_basic >= 0xd) {
          set(F::xsaveopt, bit(l.ld_1_eax, 0));
          set(F::xsavec, bit(l.ld_1_eax, 1));
          set(F::xsaves, bit(l.ld_1_eax, 3));
        }
        set(F::fma, bit(l.l1_ecx, 12));
        set(F::avx, bit(l.l1_ecx, 28));
        set(F::avx2, bit(l.l7_ebx, 5));
        set(F::avxvnni, bit(l.l7_1_eax, 4));
        set(F::avxifma, bit(l.l7_1_eax, 23));
        set(F::avxvnniint8, bit(l.l7_1_edx, 4));
        set(F::avxneconvert, bit(l.l7_1_edx, 5));
        set(F::avxvnniint16, bit(l.l7_1_edx, 10));
        set(F::sha512, bit(l.l7_1_eax, 0));
        set(F::sm3, bit(l.l7_1_eax, 1));
        set(F::sm4, bit(l.l7_1_eax, 2));
        // The 512-bit group needs three more state bits, 5 to 7, on top of the two above, plus the
        // F16C and FMA processor bits. XCR0 = 0xE7 passes, while 0x67 fails because bit 7 is
        // clear.
        if ((xcr0 & 0xE0) == 0xE0 && bit(l.l1_ecx, 29) && bit(l.l1_ecx, 12)) {
          set(F::avx512f, bit(l.l7_ebx, 16));
          set(F::avx512dq, bit(l.l7_ebx, 17));
          set(F::avx512ifma, bit(l.l7_ebx, 21));
          set(F::avx512pf, bit(l.l7_ebx, 26));
          set(F::avx512er, bit(l.l7_ebx, 27));
          set(F::avx512cd, bit(l.l7_ebx, 28));
          set(F::avx512bw, bit(l.l7_ebx, 30));
          set(F::avx512vl, bit(l.l7_ebx, 31));
          set(F::avx512vbmi, bit(l.l7_ecx, 1));
          set(F::avx512vbmi2, bit(l.l7_ecx, 6));
          set(F::avx512vnni, bit(l.l7_ecx, 11));
          set(F::avx512bitalg, bit(l.l7_ecx, 12));
          set(F::avx512vpopcntdq, bit(l.l7_ecx, 14));
          set(F::avx512vp2intersect, bit(l.l7_edx, 8));
          set(F::avx512fp16, bit(l.l7_edx, 23));
          set(F::avx512bf16, bit(l.l7_1_eax, 5));
          if (bit(l.l7_1_edx, 19)) {
            set(F::avx10_1, true);
            // Reads back features set earlier in this block, so those calls must stay ahead of it.
            // The low byte of leaf 0x24 EBX is the AVX10 version, which must be at least 2.
            if (has(F::avxvnniint8) && has(F::avxifma) && has(F::avxvnni) &&
                (l.l24_ebx & 0xFF) >= 2)
              set(F::avx10_2, true);
          }
        }
      }
    }
    // Intel parts without AVX are not trusted with the BMI bits they report.
    if (vendor_is(l, "GenuineIntel") && !has(F::avx)) {
      // By the order of the name table these are indexes 57 and 58. Both are below 63, so clearing
      // word 0 is enough; moving either past 62 would require changing word 1.
      u32 b1 = static_cast<u32>(F::bmi1), b2 = static_cast<u32>(F::bmi2);
      w[0] &= ~((u64{1} << b1) | (u64{1} << b2));
    }
  }
  // Every word gets the mark, even one without features, so an empty result can be told apart from
  // one not yet computed.
  out[0] = w[0] | cache::INITIALIZED_BIT;
  out[1] = w[1] | cache::INITIALIZED_BIT;
  out[2] = cache::INITIALIZED_BIT;
}

}  // namespace orva::detect::os

namespace orva::detect::cache {

// Starts as zeros at compile time, so it can be used before dynamic initializers have run. A zero
// word has no mark and thus means detection has not been stored.
constinit std::atomic<u64> CACHE[3] = {0, 0, 0};

// Nothing here keeps two threads from running the detection at once; each would do the full work
// and store its own words.
u64 detect_and_initialize() {
  u64 w[3];
  os::features_from(os::read_cpuid(), w);
  // The three stores are separate relaxed operations, so another thread may see one word filled
  // and the next still zero. The mark in each word lets it be judged alone.
  CACHE[0].store(w[0], std::memory_order_relaxed);
  CACHE[1].store(w[1], std::memory_order_relaxed);
  CACHE[2].store(w[2], std::memory_order_relaxed);
  // Only the first word is returned, without its mark. Features with index 63 or higher have to be
  // read from CACHE[1].
  return w[0] & ~INITIALIZED_BIT;
}

}  // namespace orva::detect::cache
