// Search path lists: splitting and joining.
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

TEST(EnvSearchPaths, SplitAndJoin) {
  struct Case {
    // Each row is used in both directions: text must split into parts, and the parts must join
    // back into the same text. Empty parts count, so a lone ":" gives two and the empty text gives
    // one.
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"a::b", {"a", "", "b"}}, {"", {""}},
      {":", {"", ""}},          {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
      {"/x:", {"/x", ""}},      {"\xFF:y", {"\xFF", "y"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    auto it = orva::env::split_paths(O(c.text));
    while (auto p = it.next()) got.push_back(S(*p));
    EXPECT_EQ(got, c.parts) << c.text;
    // Asking again after the end still gives none, so the last empty part is not delivered twice.
    EXPECT_FALSE(it.next().is_some());
    std::vector<OsStr> pieces;
    for (const auto& p : c.parts) pieces.push_back(O(p));
    auto joined = orva::env::join_paths(pieces);
    ASSERT_TRUE(joined.is_ok());
    EXPECT_EQ(S(joined.value()), c.text);
  }
  EXPECT_EQ(orva_test::show<"{:?}">(orva::env::split_paths("a:b")), "SplitPaths { .. }");

  // A directory name containing the separator cannot be written in the list, because splitting
  // would cut it in two; joining therefore fails.
  std::vector<Path> bad = {Path("/bin"), Path("/odd:dir")};
  auto e = orva::env::join_paths(bad);
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(orva_test::show<"{}">(e.error()), "path segment contains separator `:`");
  EXPECT_EQ(orva_test::show<"{}">(e.error().inner), "path segment contains separator `:`");
  EXPECT_EQ(orva_test::show<"{:?}">(e.error()), "JoinPathsError { inner: JoinPathsError }");
  // Joining nothing succeeds with an empty text, though splitting that text gives one empty part,
  // so this case does not round-trip.
  std::vector<Path> none;
  auto empty = orva::env::join_paths(none);
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(S(empty.value()), "");
}
