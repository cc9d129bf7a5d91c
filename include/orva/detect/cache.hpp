// The processor-feature cache that compiled feature tests read.
//
// Three 64-bit words, all 0 at load. Feature f is bit f % 63 of word f / 63;
// bit 63 of every word marks it initialised, so 0 means "not detected yet".
// A feature is set only when both the processor and the operating system
// (for register state) support it.
// Layer: freestanding
#pragma once

#include <atomic>

#include <orva/arch/x86.hpp>
#include <orva/config.hpp>

namespace orva::detect::cache {

inline constexpr u64 INITIALIZED_BIT = u64{1} << 63;

ORVA_EXPORT extern std::atomic<u64> CACHE[3];

// Runs detection, stores the three words and returns word 0's feature bits
// (without the marker). Safe to race: every caller stores the same words.
ORVA_EXPORT u64 detect_and_initialize();

// The test compiled into programs: one load and a bit test after the first.
ORVA_INLINE bool test(arch::x86::Feature f) {
  u32 n = static_cast<u32>(f);
  u64 w = CACHE[n / 63].load(std::memory_order_relaxed);
  if (ORVA_UNLIKELY(w == 0)) {
    detect_and_initialize();
    w = CACHE[n / 63].load(std::memory_order_relaxed);
  }
  return (w >> (n % 63)) & 1;
}

}  // namespace orva::detect::cache

namespace orva::detect::os {

// The processor's answers that detection reads. Leaves above what the
// processor reports are left 0 by the reader.
struct CpuidLeaves {
  u32 max_basic;    // leaf 0 eax
  char vendor[12];  // leaf 0 ebx, edx, ecx
  u32 l1_ecx, l1_edx;
  u32 l7_ebx, l7_ecx, l7_edx;
  u32 l7_1_eax, l7_1_edx;
  u32 max_extended;  // leaf 0x80000000 eax
  u32 e1_ecx;        // leaf 0x80000001 ecx
  u32 l19_ebx;       // leaf 0x19 ebx (key locker)
  u32 ld_1_eax;      // leaf 0xd, 1 eax (xsave variants)
  u32 l1e_1_eax;     // leaf 0x1e, 1 eax (AMX)
  u32 l24_ebx;       // leaf 0x24 ebx (AVX10)
  u64 xcr0;          // xgetbv(0), when osxsave is set
};

// Reads this processor's leaves.
ORVA_EXPORT CpuidLeaves read_cpuid();
// The feature words (markers included) for a set of leaves: the decision
// rules apart from the instruction that feeds them.
ORVA_EXPORT void features_from(const CpuidLeaves& leaves, u64 out[3]);

}  // namespace orva::detect::os
