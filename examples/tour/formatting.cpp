// Formatting: requests compiled from format strings at build time, rendered
// by the library's engine. Until the standard streams exist the text goes to
// descriptor 1 through a minimal raw sink.
#include <unistd.h>

#include <cstdio>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/format.hpp>

namespace {

struct RawStdout {
  orva::fmt::Result write_str(orva::Str s) {
    while (s.len > 0) {
      ssize_t n = ::write(1, s.ptr, s.len);
      if (n <= 0) return orva::fmt::kErr;
      s = orva::Str(s.ptr + n, s.len - static_cast<orva::usize>(n));
    }
    return orva::fmt::kOk;
  }
};

}  // namespace

void tour_formatting() {
  std::fflush(stdout);  // the raw sink bypasses stdio's buffer
  RawStdout sink;
  orva::fmt::Write out = orva::fmt::Write::of(sink);
  const orva::u128 big = ~orva::u128{0};
  const int neg = -42;
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("formatting: [{:>8}] [{:<8}] [{:^8}] [{:+08}]\n", neg, neg, neg, neg));
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("  radix: {0} {0:#x} {0:#X} {0:#o} {0:#b}\n", 2026));
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("  128-bit: {} = {:.3e}\n", big, big));
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("  text: [{:\u00b7^11}] [{:.3}] [{:>3$}]\n", "zelk", "truncated",
                                               U'\u00e9', 6));
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("  pointer: {:#p}\n", static_cast<const void*>(&sink)));
  orva::string::String s = orva::fmt::to_string<"{}+{}={}">(40, 2, 42);
  (void)orva::fmt::write(out, ORVA_FORMAT_ARGS("  into a string: \"{}\" ({} bytes)\n", s.as_str(), s.len()));
}
