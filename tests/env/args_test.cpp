// Copies of the captured arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <orva/env.hpp>
#include <orva/sys/args/unix.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// The copy stops at the count or at the first null pointer, whichever
// comes first (a program may have shortened its argv in place, as gtest does
// with its own flags), and a missing vector is no arguments.
TEST(EnvArgs, CountAndNullTerminatorBothEndTheCopy) {
  static const char a[] = "a", b[] = "b\xFF", c[] = "c";
  static const orva::u8* with_hole[] = {reinterpret_cast<const orva::u8*>(a),
                                        reinterpret_cast<const orva::u8*>(b), nullptr,
                                        reinterpret_cast<const orva::u8*>(c), nullptr};
  struct Case {
    const orva::u8* const* argv;
    orva::isize count;
    const char* debug;
  } cases[] = {
      {with_hole, 4, "ArgsOs { inner: [\"a\", \"b\\xFF\"] }"},
      {with_hole, 1, "ArgsOs { inner: [\"a\"] }"},
      {with_hole, 0, "ArgsOs { inner: [] }"},
      {nullptr, 3, "ArgsOs { inner: [] }"},
  };
  for (const auto& k : cases) {
    auto r = orva_test::run_in_child([&] {
      orva::sys::args::unix::imp::ARG_VALUES = k.argv;
      orva::sys::args::unix::imp::ARG_COUNT = k.count;
      std::fprintf(stdout, "%s", orva_test::show<"{:?}">(orva::env::args_os()).c_str());
      std::fflush(stdout);
    });
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, k.debug);
  }
  auto r = orva_test::run_in_child([&] {
    orva::sys::args::unix::imp::ARG_VALUES = with_hole;
    orva::sys::args::unix::imp::ARG_COUNT = 2;
    auto t = orva::env::args();
    auto first = t.next();
    std::fprintf(stdout, "%.*s %s\n", (int)first->as_str().len, first->as_str().ptr,
                 orva_test::show<"{:?}">(t).c_str());
    std::fflush(stdout);
    (void)t.next();
  });
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "a Args { inner: [\"b\\xFF\"] }\n");
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"b\\xFF\"\n"),
            std::string::npos)
      << r.err;
}
