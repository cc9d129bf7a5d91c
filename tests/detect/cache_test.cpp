// Processor-feature detection: the decision rules over chosen cpuid answers,
// and this machine's answer against the kernel's own list in /proc/cpuinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <orva/detect/cache.hpp>

using orva::u32;
using orva::u64;
using orva::arch::x86::Feature;
using orva::detect::os::CpuidLeaves;

namespace {

// Each word holds 63 features, with its top bit kept for a marker. Feature 62 is therefore bit 62
// of word 0, and feature 63 is bit 0 of word 1.
bool has(const u64 w[3], Feature f) {
  u32 n = static_cast<u32>(f);
  return (w[n / 63] >> (n % 63)) & 1;
}

// Starts from all-zero registers, so a test sets just the bits it is about. The two highest-leaf
// fields are filled in because an answer with no leaves reports no features at all. The vendor
// must be 12 characters; it is copied without a terminator.
CpuidLeaves leaves(const char* vendor) {
  CpuidLeaves l{};
  l.max_basic = 0x24;
  std::memcpy(l.vendor, vendor, 12);
  l.max_extended = 0x80000008;
  return l;
}

// A processor claiming SSE4.2, POPCNT, AVX, FMA, F16C, AVX2, BMI and
// AVX-512F, with xsave enabled by the OS.
CpuidLeaves avx_machine(const char* vendor, u64 xcr0) {
  CpuidLeaves l = leaves(vendor);
  // Bits 26 and 27 are xsave and the OS's statement that it is enabled; the others are the SSE4.2,
  // POPCNT, AVX, F16C and FMA claims.
  l.l1_ecx =
      (1u << 20) | (1u << 23) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 12) | (1u << 29);
  l.l7_ebx = (1u << 5) | (1u << 3) | (1u << 8) | (1u << 16);
  // The register states the OS has enabled, left to the caller: the claims above stay the same
  // while this decides which of them may be reported.
  l.xcr0 = xcr0;
  return l;
}

// Returns the words of the first line that starts with "flags", which describes the first
// processor listed. If the file cannot be read or has no such line, the set is empty and the
// caller has to check for that.
std::set<std::string> cpuinfo_flags() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("flags", 0) == 0) {
      std::set<std::string> s;
      // Reading starts behind the colon, so the label itself does not become a flag.
      std::istringstream in(line.substr(line.find(':') + 1));
      std::string w;
      while (in >> w) s.insert(w);
      return s;
    }
  return {};
}

}  // namespace

TEST(CpuFeatures, RegisterStateTheOsDidNotEnableIsNotReported) {
  // Left uninitialised: features_from has to write all the words, including those without a
  // feature.
  u64 w[3];
  orva::detect::os::features_from(avx_machine("GenuineIntel", 0x3), w);  // x87 and SSE state only
  EXPECT_FALSE(has(w, Feature::avx));
  EXPECT_FALSE(has(w, Feature::avx2));
  EXPECT_FALSE(has(w, Feature::fma));
  EXPECT_FALSE(has(w, Feature::avx512f));
  // Even xsave itself, claimed by the processor, is withheld while the AVX state is off. SSE4.2
  // and POPCNT do not depend on that state and stay reported.
  EXPECT_FALSE(has(w, Feature::xsave));
  EXPECT_TRUE(has(w, Feature::sse4_2));
  EXPECT_TRUE(has(w, Feature::popcnt));
  // With AVX state but not the AVX-512 state, AVX-512 stays off.
  orva::detect::os::features_from(avx_machine("GenuineIntel", 0x7), w);
  EXPECT_TRUE(has(w, Feature::avx));
  EXPECT_TRUE(has(w, Feature::avx2));
  EXPECT_TRUE(has(w, Feature::fma));
  EXPECT_FALSE(has(w, Feature::avx512f));
  // 0xE7 is 0x7 plus bits 5 to 7, the three parts of the AVX-512 state.
  orva::detect::os::features_from(avx_machine("GenuineIntel", 0xE7), w);
  EXPECT_TRUE(has(w, Feature::avx512f));
}

TEST(CpuFeatures, Avx512NeedsF16cAndFma) {
  // Bit 29 is F16C and bit 12 is FMA. Each is cleared alone on the machine that did report
  // AVX-512F in the test above, so the missing bit must be the cause.
  for (u32 missing : {29u, 12u}) {
    CpuidLeaves l = avx_machine("GenuineIntel", 0xE7);
    l.l1_ecx &= ~(1u << missing);
    u64 w[3];
    orva::detect::os::features_from(l, w);
    EXPECT_FALSE(has(w, Feature::avx512f)) << missing;
  }
}

TEST(CpuFeatures, VendorRules) {
  u64 w[3];
  // An Intel processor without AVX never reports BMI; another vendor does.
  CpuidLeaves l = leaves("GenuineIntel");
  // Bits 3 and 8 claim BMI1 and BMI2, while no AVX bit is set anywhere.
  l.l7_ebx = (1u << 3) | (1u << 8);
  orva::detect::os::features_from(l, w);
  EXPECT_FALSE(has(w, Feature::bmi1));
  EXPECT_FALSE(has(w, Feature::bmi2));
  // Nothing but the vendor changes between the two calls, so the different answer comes from the
  // vendor rule.
  std::memcpy(l.vendor, "AuthenticAMD", 12);
  orva::detect::os::features_from(l, w);
  EXPECT_TRUE(has(w, Feature::bmi1));
  EXPECT_TRUE(has(w, Feature::bmi2));
  // sse4a, tbm and xop only for the two vendors; lzcnt for every vendor.
  for (const char* v : {"AuthenticAMD", "HygonGenuine", "GenuineIntel", "CentaurHauls"}) {
    CpuidLeaves e = leaves(v);
    // In this order the bits claim lzcnt, sse4a, tbm and xop. All four vendors make the same
    // claims.
    e.e1_ecx = (1u << 5) | (1u << 6) | (1u << 21) | (1u << 11);
    orva::detect::os::features_from(e, w);
    // strcmp gives 0 for equal strings, hence the negations.
    bool amd = !std::strcmp(v, "AuthenticAMD") || !std::strcmp(v, "HygonGenuine");
    EXPECT_EQ(has(w, Feature::sse4a), amd) << v;
    EXPECT_EQ(has(w, Feature::tbm), amd) << v;
    EXPECT_EQ(has(w, Feature::xop), amd) << v;
    EXPECT_TRUE(has(w, Feature::lzcnt)) << v;
  }
}

TEST(CpuFeatures, WordLayout) {
  u64 w[3];
  CpuidLeaves l = avx_machine("GenuineIntel", 0x7);
  orva::detect::os::features_from(l, w);
  // xsave is feature 63: word 1, bit 0. Every word carries the marker.
  EXPECT_EQ(w[1] & 1, 1u);
  // has() takes the number modulo 63 and so never reads bit 63; the marker cannot be mistaken for
  // a feature.
  EXPECT_EQ(w[0] >> 63, 1u);
  EXPECT_EQ(w[1] >> 63, 1u);
  // None of this machine's features has a number of 126 or more, so the third word holds the
  // marker alone.
  EXPECT_EQ(w[2], u64{1} << 63);
  // No basic leaves: nothing but the markers.
  CpuidLeaves none{};
  orva::detect::os::features_from(none, w);
  // A word without features is still nonzero thanks to the marker, which sets it apart from a word
  // that was never filled.
  EXPECT_EQ(w[0], u64{1} << 63);
  EXPECT_EQ(w[1], u64{1} << 63);
}

TEST(CpuFeatures, NamesAndCount) {
  using orva::arch::x86::feature_to_str;
  auto name = [&](Feature f) { return std::string(feature_to_str(f).ptr, feature_to_str(f).len); };
  EXPECT_EQ(name(Feature::aes), "aes");
  EXPECT_EQ(name(Feature::sse4_1), "sse4.1");
  EXPECT_EQ(name(Feature::amx_tile), "amx-tile");
  EXPECT_EQ(name(Feature::avx10_2), "avx10.2");
  EXPECT_EQ(name(Feature::xsave), "xsave");
  EXPECT_EQ(name(Feature::xop), "xop");
  // Pins the number on which the word layout test relies: the first feature to fall into word 1.
  EXPECT_EQ(static_cast<u32>(Feature::xsave), 63u);
}

TEST(CpuFeatures, ThisMachineAgreesWithTheKernel) {
  auto flags = cpuinfo_flags();
  // An empty set would make each lookup below answer "absent" and blame the detection for an
  // unreadable list.
  ASSERT_FALSE(flags.empty());
  struct {
    Feature f;
    // The kernel has its own spelling for some features: sse3 is listed as pni and cmpxchg16b as
    // cx16.
    const char* kernel_name;
  } pairs[] = {
      {Feature::aes, "aes"},           {Feature::pclmulqdq, "pclmulqdq"},
      {Feature::sse2, "sse2"},         {Feature::sse3, "pni"},
      {Feature::ssse3, "ssse3"},       {Feature::sse4_1, "sse4_1"},
      {Feature::sse4_2, "sse4_2"},     {Feature::popcnt, "popcnt"},
      {Feature::avx, "avx"},           {Feature::avx2, "avx2"},
      {Feature::fma, "fma"},           {Feature::f16c, "f16c"},
      {Feature::bmi1, "bmi1"},         {Feature::bmi2, "bmi2"},
      {Feature::adx, "adx"},           {Feature::movbe, "movbe"},
      {Feature::cmpxchg16b, "cx16"},   {Feature::rdrand, "rdrand"},
      {Feature::rdseed, "rdseed"},     {Feature::avx512f, "avx512f"},
      {Feature::avx512bw, "avx512bw"}, {Feature::avx512vl, "avx512vl"},
      {Feature::xsave, "xsave"},       {Feature::fxsr, "fxsr"},
  };
  // The comparison works both ways: a feature missing from the kernel's list must not be reported
  // either.
  for (auto& p : pairs)
    EXPECT_EQ(orva::detect::cache::test(p.f), flags.count(p.kernel_name) == 1) << p.kernel_name;
  // The library itself is built for x86-64-v3.
  EXPECT_TRUE(orva::detect::cache::test(Feature::avx2));
  // Checked apart from the table, since the kernel lists this one under another name, abm.
  EXPECT_TRUE(orva::detect::cache::test(Feature::lzcnt));
  // The queries above have filled the cache by now, so the marker must be set in word 0.
  EXPECT_NE(orva::detect::cache::CACHE[0].load() >> 63, 0u);
  // The returned word is the cached word 0 with the marker bit cleared.
  EXPECT_EQ(orva::detect::cache::detect_and_initialize(),
            orva::detect::cache::CACHE[0].load() & ~(u64{1} << 63));
}
