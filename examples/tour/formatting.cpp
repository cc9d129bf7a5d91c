// Formatting: requests compiled from format strings at build time, rendered
// by the library's engine and printed through the standard output.
#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/format.hpp>
#include <orva/io/stdio.hpp>

void tour_formatting() {
  using orva::io::stdio::_print;
  const orva::u128 big = ~orva::u128{0};
  const int neg = -42;
  _print(ORVA_FORMAT_ARGS("formatting: [{:>8}] [{:<8}] [{:^8}] [{:+08}]\n", neg, neg, neg, neg));
  _print(ORVA_FORMAT_ARGS("  radix: {0} {0:#x} {0:#X} {0:#o} {0:#b}\n", 2026));
  _print(ORVA_FORMAT_ARGS("  128-bit: {} = {:.3e}\n", big, big));
  _print(ORVA_FORMAT_ARGS("  text: [{:\u00b7^11}] [{:.3}] [{:>3$}]\n", "zelk", "truncated",
                          U'\u00e9', 6));
  _print(ORVA_FORMAT_ARGS("  pointer: {:#p}\n", static_cast<const void*>(&big)));
  orva::string::String s = orva::fmt::to_string<"{}+{}={}">(40, 2, 42);
  _print(ORVA_FORMAT_ARGS("  into a string: \"{}\" ({} bytes)\n", s.as_str(), s.len()));
}
