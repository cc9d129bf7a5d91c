// Panics: a failed check inside a caught region, a custom hook, and a caught
// payload raised again and caught once more.
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>

namespace {

int element(int index) {
  static const int table[3] = {10, 20, 30};
  if (index >= 3) orva::panicking::panic_bounds_check(index, 3, ORVA_LOCATION());
  return table[index];
}

}  // namespace

void tour_panics() {
  using orva::io::stdio::_print;
  _print(ORVA_FORMAT_ARGS("panics:\n"));

  // The default hook reports on standard error; the program goes on.
  auto r = orva::panic::catch_unwind([] { return element(5); });
  if (r.is_err()) {
    _print(ORVA_FORMAT_ARGS("  caught: {}\n", orva::panicking::payload_as_str(r.error().as_ref())));
    r.error().destroy();
  }

  // A custom hook sees the message and the location; it replaces the report.
  orva::panicking::set_hook_fn([](const orva::panic::PanicHookInfo& info) {
    _print(ORVA_FORMAT_ARGS("  hook: {}\n", info));
  });
  auto first = orva::panic::catch_unwind(
      [] { orva::panicking::panic_fmt(ORVA_FORMAT_ARGS("{} > {}", 3, 2), ORVA_LOCATION()); });
  // Raising the caught payload again runs no hook.
  auto again = orva::panic::catch_unwind([&] { orva::panic::resume_unwind(first.error()); });
  _print(ORVA_FORMAT_ARGS("  resumed and caught again: {}\n",
                          orva::panicking::payload_as_str(again.error().as_ref())));
  again.error().destroy();
  orva::panicking::take_hook().destroy();
  _print(ORVA_FORMAT_ARGS("  value after the panics: {}\n", element(1)));
}
