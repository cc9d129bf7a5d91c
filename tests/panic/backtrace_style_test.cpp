// The backtrace style is decided once per process; each case runs in a child.
#include <gtest/gtest.h>

#include <cstdlib>

#include <orva/panic.hpp>

#include "support/child.hpp"

using orva::panic::BacktraceStyle;

namespace {

// Checks how ZELK_BACKTRACE and the explicit setter decide the backtrace style. The first decision
// sticks for the whole process, so each scenario runs in a child that prepares its state and
// reports through its exit code. The helper turns the style into that code; its -1 for no style
// would arrive as 255.
int style_code() {
  auto s = orva::panic::get_backtrace_style();
  return s.is_none() ? -1 : static_cast<int>(*s);
}

TEST(BacktraceStyle, DecidedFromTheEnvironment) {
  // Only the exact texts "0" and "full" are special. Any other value, even an empty one or "full "
  // with a trailing space, gives Short, and unset gives Off.
  struct Case {
    const char* value;  // nullptr: unset
    BacktraceStyle style;
  } cases[] = {{nullptr, BacktraceStyle::Off},  {"0", BacktraceStyle::Off},
               {"full", BacktraceStyle::Full},  {"1", BacktraceStyle::Short},
               {"", BacktraceStyle::Short},     {"yes", BacktraceStyle::Short},
               {"FULL", BacktraceStyle::Short}, {"00", BacktraceStyle::Short},
               {"full ", BacktraceStyle::Short}};
  for (auto& c : cases) {
    auto r = orva_test::run_in_child([&c] {
      if (c.value)
        setenv("ZELK_BACKTRACE", c.value, 1);
      else
        unsetenv("ZELK_BACKTRACE");
      std::exit(style_code());
    });
    EXPECT_EQ(r.exit_code, static_cast<int>(c.style)) << (c.value ? c.value : "unset");
  }
}

TEST(BacktraceStyle, TheEnvironmentIsReadOnceAndSetOverrides) {
  auto r = orva_test::run_in_child([] {
    // The codes 10 to 13 tell which step failed.
    setenv("ZELK_BACKTRACE", "full", 1);
    if (style_code() != static_cast<int>(BacktraceStyle::Full)) std::exit(10);
    setenv("ZELK_BACKTRACE", "0", 1);
    if (style_code() != static_cast<int>(BacktraceStyle::Full)) std::exit(11);
    orva::panic::set_backtrace_style(BacktraceStyle::Off);
    if (style_code() != static_cast<int>(BacktraceStyle::Off)) std::exit(12);
    orva::panic::set_backtrace_style(BacktraceStyle::Short);
    std::exit(style_code() == static_cast<int>(BacktraceStyle::Short) ? 0 : 13);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(BacktraceStyle, SetBeforeTheFirstDecisionWins) {
  auto r = orva_test::run_in_child([] {
    setenv("ZELK_BACKTRACE", "0", 1);
    // Set before anything reads the style, so the "0" in the environment is not used.
    orva::panic::set_backtrace_style(BacktraceStyle::Full);
    std::exit(style_code());
  });
  EXPECT_EQ(r.exit_code, static_cast<int>(BacktraceStyle::Full));
}

}  // namespace
