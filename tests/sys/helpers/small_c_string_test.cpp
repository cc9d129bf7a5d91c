// The small C-string helper: stack copy below 384 bytes, heap copy from 384
// on, and the interior-NUL error either way.
#include <gtest/gtest.h>

#include <cstring>

#include <orva/sys/helpers/small_c_string.hpp>

#include "support/child.hpp"

TEST(SmallCString, StackBelow384HeapFrom384) {
  struct Case {
    // Lengths are text because they are passed on as a command-line argument of the child.
    const char* len;
    const char* out;
  } cases[] = {
      {"0", "ok strlen=0 called=1 allocs=0 frees=0\n"},
      {"383", "ok strlen=383 called=1 allocs=0 frees=0\n"},
      {"384", "ok strlen=384 called=1 allocs=1 frees=1\n"},
      {"385", "ok strlen=385 called=1 allocs=1 frees=1\n"},
  };
  for (auto& c : cases) {
    // A separate program does the counting, so allocations made by gtest and by this test stay out
    // of the numbers.
    auto r = orva_test::run_child(orva_test::ChildSpec{
        .program = orva_test::program_path("io_alloc_count"), .args = {"small", c.len}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out) << c.len;
  }
}

TEST(SmallCString, InteriorNulIsRejectedBeforeTheAction) {
  // kind 20 is InvalidInput
  struct Case {
    const char* len;
    // Position of the NUL within the name. 382 of 383 and 384 of 385 put it in the last byte, so
    // the whole name has to be searched.
    const char* at;
    const char* out;
  } cases[] = {
      {"10", "0",
       "err kind=20 msg=file name contained an unexpected NUL byte called=0 allocs=0 frees=0\n"},
      {"383", "382",
       "err kind=20 msg=file name contained an unexpected NUL byte called=0 allocs=0 frees=0\n"},
      {"384", "200",
       "err kind=20 msg=file name contained an unexpected NUL byte called=0 allocs=1 frees=1\n"},
      {"385", "384",
       "err kind=20 msg=file name contained an unexpected NUL byte called=0 allocs=1 frees=1\n"},
  };
  for (auto& c : cases) {
    auto r = orva_test::run_child(orva_test::ChildSpec{
        .program = orva_test::program_path("io_alloc_count"), .args = {"small", c.len, c.at}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    // called=0 in each row: the action must not see a cut-off name. In the two heap rows the copy
    // is made before the NUL is found, and the error path must free it, hence allocs=1 frees=1.
    EXPECT_EQ(r.out, c.out) << c.len << " " << c.at;
  }
}

TEST(SmallCString, ResultOfTheActionPassesThrough) {
  using orva::sys::helpers::small_c_string::run_with_cstr;
  // Two lengths on each side of the switch at 384, so both paths hand back the action's result.
  for (size_t n : {size_t(5), size_t(383), size_t(384), size_t(1000)}) {
    std::string name(n, 'p');
    auto r =
        run_with_cstr(orva::Bytes(name.data(), n),
                      [&](const orva::ffi::CStr& s) -> orva::io::Result<std::string> {
                        // strlen equals n only if the terminator sits directly after the copied
                        // bytes.
                        if (std::strlen(s.as_ptr()) != n)
                          return orva::Err{orva::io::Error::from_kind(orva::io::ErrorKind::Other)};
                        return std::string(s.as_ptr());
                      });
    ASSERT_TRUE(r.is_ok()) << n;
    EXPECT_EQ(r.value(), name);
    // An error from the action must come back with its OS code intact, not replaced by one of the
    // helper's own.
    auto e = run_with_cstr(orva::Bytes(name.data(), n),
                           [](const orva::ffi::CStr&) -> orva::io::Result<int> {
                             return orva::Err{orva::io::Error::from_raw_os_error(ENOENT)};
                           });
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().raw_os_error().value_or(0), ENOENT);
  }
}
