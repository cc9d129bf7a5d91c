// Inflating a zlib stream the size of a program's compressed debug
// information: ours (the decoder symbol resolution uses for compressed
// sections) against zlib's own uncompress, same stream, same buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <orva/backtrace/symbolize.hpp>

#ifdef ORVA_BENCH_HAVE_ZLIB
#include <zlib.h>

namespace {

// 16 MiB shaped like debug sections: identifiers and paths among runs of
// small numbers.
const std::vector<unsigned char>& plain() {
  // Built once, on the first call, and shared by both benchmarks. The fixed seed below makes the
  // data the same in every run.
  static std::vector<unsigned char> v = [] {
    const char* words[] = {
        "demo_worker", "tour_step", "/usr/include/orva/", "frame",       ".cpp",
        "operator()",  "inline",    "unsigned long",      "const char*", "Vec<u8>"};
    std::vector<unsigned char> out;
    unsigned long long x = 88172645463325252ull;
    // The size is checked before a whole item is added, so the result can pass 16 MiB by up to 18
    // bytes (the longest word takes 19 with its NUL). Callers must use size(), not the constant.
    while (out.size() < (16u << 20)) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      if (x & 1) {
        const char* w = words[(x >> 8) % 10];
        // The + 1 copies the terminating NUL too, as in a string table.
        out.insert(out.end(), w, w + std::strlen(w) + 1);
      } else {
        // Takes six bytes of x and keeps the low six bits of each, giving numbers from 0 to 63:
        // 0xC5 becomes 5.
        for (int i = 0; i < 6; ++i)
          out.push_back(static_cast<unsigned char>((x >> (8 * i)) & 0x3F));
      }
    }
    return out;
  }();
  return v;
}

const std::vector<unsigned char>& stream() {
  static std::vector<unsigned char> z = [] {
    const auto& p = plain();
    uLongf n = compressBound(p.size());
    std::vector<unsigned char> out(n);
    // n goes in as the capacity and comes back as the compressed length, to which the buffer is
    // then cut.
    compress2(out.data(), &n, p.data(), p.size(), 6);
    out.resize(n);
    return out;
  }();
  return z;
}

void Inflate_orva(benchmark::State& st) {
  const auto& z = stream();
  // Allocated before the loop, so neither this nor building the stream is timed.
  std::vector<unsigned char> out(plain().size());
  for (auto _ : st) {
    bool ok = orva::backtrace::symbolize::elf::decompress_zlib(
        orva::Bytes(z.data(), z.size()), orva::MutBytes(out.data(), out.size()));
    if (!ok) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the inflated bytes, not the compressed input.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

void Inflate_zlib(benchmark::State& st) {
  const auto& z = stream();
  std::vector<unsigned char> out(plain().size());
  for (auto _ : st) {
    // Reset on every pass, because uncompress reads n as the room available and overwrites it with
    // the length written.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, z.data(), z.size()) != Z_OK) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

}  // namespace

// Both sides need the same unit: the reporter divides times already converted to it.
BENCHMARK(Inflate_orva)->Name("Inflate16MiB/orva")->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate_zlib)->Name("Inflate16MiB/peer")->Unit(benchmark::kMillisecond);
#endif
