/*
 * Checks the text and ordering of source locations, the macro that captures the current one, and
 * the headline of a panic report. Tables supply hand-made locations, which are rendered to strings
 * or compared in both directions.
 */
#include <gtest/gtest.h>

#include <orva/fmt/args.hpp>
#include <orva/panic/location.hpp>
#include <orva/panic/panic_info.hpp>

#include "support/sink.hpp"

using orva::Str;
using orva::panic::Location;
using orva_test::render;

TEST(Location, DisplayIsFileLineColumn) {
  struct Case {
    Location loc;
    const char* text;
  } cases[] = {{{Str("src/main.zk"), 2, 5}, "src/main.zk:2:5"},
               {{Str(""), 1, 1}, ":1:1"},
               {{Str("a b/é.zk"), 4294967295u, 0}, "a b/é.zk:4294967295:0"}};
  for (auto& c : cases) EXPECT_EQ(render(orva::fmt::format_args<"{}">(c.loc)), c.text);
  // Padding options do not apply to the location as a whole.
  EXPECT_EQ(render(orva::fmt::format_args<"[{:>20}]">(cases[0].loc)), "[src/main.zk:2:5]");
}

TEST(Location, OrderingByFileThenLineThenColumn) {
  struct Case {
    Location a, b;
    // The exact result, not just its sign. Lines compare as numbers, so 2 comes before 10.
    int cmp;
  } cases[] = {
      {{Str("a.zk"), 9, 9}, {Str("b.zk"), 1, 1}, -1},
      {{Str("a.zk"), 2, 1}, {Str("a.zk"), 10, 1}, -1},
      {{Str("a.zk"), 2, 7}, {Str("a.zk"), 2, 3}, 1},
      {{Str("a.zk"), 2, 3}, {Str("a.zk"), 2, 3}, 0},
      // The common prefix compares equal: the shorter file comes first.
      {{Str("a"), 9, 9}, {Str("a.zk"), 1, 1}, -1},
      // Bytes compare unsigned.
      {{Str("\xc3\xa9"), 1, 1}, {Str("z"), 1, 1}, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(orva::panic::location::compare(c.a, c.b), c.cmp);
    // Swapping the operands must negate the result, so each row also covers its mirror image.
    EXPECT_EQ(orva::panic::location::compare(c.b, c.a), -c.cmp);
    EXPECT_EQ(c.a == c.b, c.cmp == 0);
    EXPECT_EQ(c.a < c.b, c.cmp < 0);
    EXPECT_EQ(c.a >= c.b, c.cmp >= 0);
  }
}

TEST(Location, HereNamesTheCallingLine) {
  const Location& l = ORVA_LOCATION();
  // The subtraction relies on the macro standing on the line directly above; keep the two
  // together.
  int line = __LINE__ - 1;
  EXPECT_EQ(l.line, static_cast<orva::u32>(line));
  EXPECT_NE(std::string(l.file).find("location_test.cpp"), std::string::npos);
}

TEST(PanicInfo, DisplayIsPanickedAtLocationAndMessage) {
  Location loc{Str("src/x.zk"), 3, 4};
  int v = 12;
  auto msg = orva::fmt::format_args<"value {:03}">(v);
  orva::fmt::Arguments args = msg;
  // Built from the addresses of args and loc, so both must outlive the rendering.
  orva::panic::PanicInfo info{&args, &loc, true, false};
  EXPECT_EQ(render(orva::fmt::format_args<"{}">(info)), "panicked at src/x.zk:3:4:\nvalue 012");
}
