// Shared pieces of the fuzz targets. A target is one function over a byte
// buffer that checks the reader it exercises against an oracle and aborts on
// a wrong answer, not only on a crash.
//
// The same source builds two ways: with ORVA_FUZZ_LIBFUZZER (clang,
// -fsanitize=fuzzer) the target is the program's LLVMFuzzerTestOneInput;
// otherwise it registers itself with the replay driver, which runs committed
// corpus files through it in the normal suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <orva/support/str.hpp>

namespace orva_fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

struct Registrar {
  Registrar(const char* name, TargetFn fn);
};

// Every registered target, for the replay driver.
struct Entry {
  const char* name;
  TargetFn fn;
};
const Entry* targets(size_t* count);

[[noreturn]] inline void wrong(const char* what, const char* file, int line,
                               std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  if (!detail.empty())
    std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Splits the input into values the target needs, never reading past it:
// once the input is used up every take returns zero bytes.
struct Input {
  const uint8_t* p;
  size_t n;

  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
  // Up to `max` bytes, length taken from the input.
  std::string_view bytes(size_t max) {
    size_t k = byte();
    if (max < 256) k %= max + 1;
    if (k > n) k = n;
    std::string_view s(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return s;
  }
  std::string_view rest() {
    std::string_view s(reinterpret_cast<const char*>(p), n);
    p += n;
    n = 0;
    return s;
  }
};

inline orva::Bytes as_bytes(std::string_view s) {
  return orva::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline orva::Str as_str(std::string_view s) { return orva::Str(s); }
inline std::string_view view(orva::Str s) { return std::string_view(s); }
inline std::string_view view(orva::Bytes b) {
  return std::string_view(reinterpret_cast<const char*>(b.ptr), b.len);
}

// A printable form of the input for failure reports.
inline std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

}  // namespace orva_fuzz

#define ORVA_FUZZ_CHECK(cond, detail)                                     \
  do {                                                                    \
    if (!(cond)) ::orva_fuzz::wrong(#cond, __FILE__, __LINE__, (detail)); \
  } while (0)

#ifdef ORVA_FUZZ_LIBFUZZER
#define ORVA_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define ORVA_FUZZ_TARGET(name)                                                             \
  static int orva_fuzz_##name(const uint8_t* data, size_t size);                           \
  static const ::orva_fuzz::Registrar orva_fuzz_registrar_##name(#name, orva_fuzz_##name); \
  static int orva_fuzz_##name(const uint8_t* data, size_t size)
#endif
