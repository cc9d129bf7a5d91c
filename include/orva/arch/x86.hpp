// Instruction-set extensions of x86-64 that programs may test for at run
// time. The numbers are the bit positions in the exported feature cache.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::arch::x86 {

enum class Feature : u8 {
  aes,
  pclmulqdq,
  rdrand,
  rdseed,
  tsc,
  mmx,
  sse,
  sse2,
  sse3,
  ssse3,
  sse4_1,
  sse4_2,
  sse4a,
  sha,
  avx,
  avx2,
  sha512,
  sm3,
  sm4,
  avx512f,
  avx512cd,
  avx512er,
  avx512pf,
  avx512bw,
  avx512dq,
  avx512vl,
  avx512ifma,
  avx512vbmi,
  avx512vpopcntdq,
  avx512vbmi2,
  gfni,
  vaes,
  vpclmulqdq,
  avx512vnni,
  avx512bitalg,
  avx512bf16,
  avx512vp2intersect,
  avx512fp16,
  avxifma,
  avxneconvert,
  avxvnni,
  avxvnniint16,
  avxvnniint8,
  amx_tile,
  amx_int8,
  amx_bf16,
  amx_fp16,
  amx_complex,
  amx_avx512,
  amx_fp8,
  amx_movrs,
  amx_tf32,
  apxf,
  avx10_1,
  avx10_2,
  f16c,
  fma,
  bmi1,
  bmi2,
  lzcnt,
  tbm,
  popcnt,
  fxsr,
  xsave,
  xsaveopt,
  xsaves,
  xsavec,
  cmpxchg16b,
  kl,
  widekl,
  adx,
  rtm,
  movbe,
  movrs,
  ermsb,
  xop,
};
inline constexpr u32 FEATURE_COUNT = 76;
static_assert(static_cast<u32>(Feature::xop) + 1 == FEATURE_COUNT);

// The feature's name as programs spell it ("sse4.1", "amx-tile", ...).
ORVA_EXPORT Str feature_to_str(Feature f);

}  // namespace orva::arch::x86
