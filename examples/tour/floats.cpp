// Floats: shortest digits that read back, correctly rounded precisions,
// the debug and scientific forms, half precision.
#include <orva/fmt/args.hpp>
#include <orva/fmt/float.hpp>
#include <orva/io/stdio.hpp>

void tour_floats() {
  using orva::io::stdio::_print;
  const double third = 1.0 / 3;
  _print(ORVA_FORMAT_ARGS("floats: {} {} {:?} {:?} {:?}\n", 0.1 + 0.2, 1e21, 1.0, 1e16, 0.00001));
  _print(ORVA_FORMAT_ARGS("  precision: {:.2} {:.2} {:.0} {:.30}\n", 0.125, 0.375, 2.5, 0.1));
  _print(ORVA_FORMAT_ARGS("  exponent: {:e} {:E} {:.3e}\n", 1234.5, 0.00012, third));
  _print(ORVA_FORMAT_ARGS("  padding: [{:08.3}] [{:^+10.2}] [{:>8}]\n", -third, third, -0.0));
  _print(ORVA_FORMAT_ARGS("  single and half: {} {} {:?}\n", 0.1f, static_cast<_Float16>(0.1f),
                          1e-5f));
}
