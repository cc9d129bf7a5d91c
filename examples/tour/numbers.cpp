// Numbers from text: integers in any radix with their exact error kinds, and
// correctly rounded floats (shown as their bit patterns).
#include <bit>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/num/parse.hpp>

// Turns text into integers and floats of several widths and prints either the value or the error.
// Each result is tested before it is opened, so an unexpected outcome drops its line instead of
// reading the wrong side. Floats are shown as bits, since printed digits could hide a rounding
// error.
void tour_numbers() {
  using orva::io::stdio::_print;
  auto hex = orva::num::from_str_radix<orva::u32>("Ff", 16);
  if (hex.is_ok()) _print(ORVA_FORMAT_ARGS("\"Ff\" in radix 16: {}\n", hex.value()));
  auto min = orva::num::from_str<orva::i8>("-128");
  if (min.is_ok()) _print(ORVA_FORMAT_ARGS("\"-128\" as i8: {}\n", min.value()));
  // One past the u8 maximum of 255, a stray letter, no digits, and a minus sign on an unsigned
  // type.
  for (const char* text : {"256", "100x", "", "-0"}) {
    auto r = orva::num::from_str<orva::u8>(orva::Str::from_cstr(text));
    if (r.is_err())
      _print(ORVA_FORMAT_ARGS("{:?} as u8: {} ({:?})\n", orva::Str::from_cstr(text), r.error(),
                              r.error()));
  }
  auto zero = orva::num::nonzero_from_str<orva::u64>("0");
  if (zero.is_err()) _print(ORVA_FORMAT_ARGS("\"0\" as NonZero<u64>: {}\n", zero.error()));

  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
  // 2^53.
  for (const char* text :
       {"0.1", "9007199254740993", "1e400", "-0", "2.2250738585072011e-308", "nAn"}) {
    auto d = orva::num::from_str<double>(orva::Str::from_cstr(text));
    if (d.is_ok())
      _print(ORVA_FORMAT_ARGS("{:?} as f64: bits {:#018x}\n", orva::Str::from_cstr(text),
                              std::bit_cast<orva::u64>(d.value())));
  }
  // 65504 is the largest finite half-precision value.
  auto half = orva::num::from_str<orva::f16>("65504");
  if (half.is_ok())
    _print(ORVA_FORMAT_ARGS("\"65504\" as f16: bits {:#06x}\n",
                            std::bit_cast<orva::u16>(half.value())));
  auto bad = orva::num::from_str<float>("1e+");
  if (bad.is_err()) _print(ORVA_FORMAT_ARGS("\"1e+\" as f32: {}\n", bad.error()));
}
