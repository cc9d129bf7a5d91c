// Environment variables, single and as a snapshot, checked against the C
// library.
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

TEST(EnvVar, SetQueryRemoveAgainstGetenv) {
  struct Case {
    // The rows cover an empty value, which differs from an absent variable, a value containing
    // "=", and text beyond ASCII.
    std::string name, value;
  } cases[] = {
      {"ORVA_ENV_T1", "plain"},
      {"ORVA_ENV_T2", ""},
      {"ORVA_ENV_T3", "with=equals"},
      {"ORVA_ENV_T4", "caf\xC3\xA9"},
      {"ORVA_ENV_T5", std::string(1000, 'x')},  // the value's copy takes the heap path
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(orva::env::set_var(O(c.name), O(c.value)).is_ok()) << c.name;
    // getenv reads the C library's own environment, so a match shows that set_var really changed
    // it and did not just keep a private copy.
    const char* oracle = getenv(c.name.c_str());
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(oracle, c.value);
    auto v = orva::env::var_os(O(c.name));
    ASSERT_TRUE(v.is_some());
    EXPECT_EQ(S(*v), c.value);
    // var returns checked text where var_os returns raw bytes; for valid UTF-8 both must agree.
    auto t = orva::env::var(O(c.name));
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(std::string(t.value().as_str()), c.value);
    ASSERT_TRUE(orva::env::remove_var(O(c.name)).is_ok());
    // Absence is checked on both sides, which also leaves the environment clean for the next row.
    EXPECT_EQ(getenv(c.name.c_str()), nullptr);
    EXPECT_FALSE(orva::env::var_os(O(c.name)).is_some());
  }
  // Overwrites.
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_OW", "1").is_ok());
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_OW", "2").is_ok());
  // Setting an existing name replaces its value; the first one must not win.
  EXPECT_STREQ(getenv("ORVA_ENV_OW"), "2");
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_OW").is_ok());
  // Removing what is not there succeeds, as unsetenv does.
  EXPECT_TRUE(orva::env::remove_var("ORVA_ENV_NEVER_SET").is_ok());
}

TEST(EnvVar, Errors) {
  // Absent, and a name with NUL, which cannot exist.
  for (std::string name : {std::string("ORVA_ENV_ABSENT"), std::string("PATH\0X", 6)}) {
    // The length 6 keeps the NUL inside the second name. If the lookup stopped at the NUL it would
    // find PATH, which normally exists, and this check would fail.
    EXPECT_FALSE(orva::env::var_os(O(name)).is_some());
    auto r = orva::env::var(O(name));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), orva::env::VarError::Kind::NotPresent);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "environment variable not found");
    EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "NotPresent");
  }
  // The byte 0xFF never occurs in valid UTF-8. Setting it works because values are plain bytes; it
  // is reading the value as text that fails.
  ASSERT_TRUE(orva::env::set_var(O("ORVA_ENV_BAD"), O("a\xFF")).is_ok());
  auto r = orva::env::var("ORVA_ENV_BAD");
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), orva::env::VarError::Kind::NotUnicode);
  // The error carries the original bytes, so a caller can still use the value.
  EXPECT_EQ(S(r.error().value()), "a\xFF");
  EXPECT_EQ(orva_test::show<"{}">(r.error()),
            "environment variable was not valid unicode: \"a\\xFF\"");
  EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "NotUnicode(\"a\\xFF\")");
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_BAD").is_ok());

  // A NUL in the name or the value never reaches the C library.
  struct NulCase {
    std::string name, value;
  } nuls[] = {{std::string("A\0B", 3), "v"}, {"ORVA_ENV_NUL", std::string("v\0w", 3)}};
  for (const auto& c : nuls) {
    // The first row has the NUL in the name, the second in the value; both give the same error.
    auto e = orva::env::set_var(O(c.name), O(c.value));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().kind(), orva::io::ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(e.error()), "file name contained an unexpected NUL byte");
  }
  // A C string ends at the NUL, so a value passed on unchecked would have been stored as "v".
  EXPECT_EQ(getenv("ORVA_ENV_NUL"), nullptr);
  auto u = orva::env::remove_var(O(std::string("A\0B", 3)));
  ASSERT_TRUE(u.is_err());
  EXPECT_EQ(orva_test::show<"{}">(u.error()), "file name contained an unexpected NUL byte");

  // The C library refuses empty names and names with "=": its error number.
  for (const char* bad : {"", "A=B"}) {
    auto s = orva::env::set_var(O(bad), O("v"));
    ASSERT_TRUE(s.is_err()) << bad;
    // The number comes from the C library, unlike the NUL cases above, which are turned down
    // before any call to it.
    EXPECT_EQ(s.error().raw_os_error(), orva::Option<orva::i32>(EINVAL)) << bad;
    auto d = orva::env::remove_var(O(bad));
    ASSERT_TRUE(d.is_err()) << bad;
    EXPECT_EQ(d.error().raw_os_error(), orva::Option<orva::i32>(EINVAL)) << bad;
  }
}

TEST(EnvVars, SnapshotMatchesEnviron) {
  // The value contains "=" itself, so the entry comes out right only if it is cut at the first
  // one.
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_SNAP", "x=y").is_ok());
  std::vector<std::pair<std::string, std::string>> oracle;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The search starts at position 1 because a leading "=" belongs to the name: "=X=1" gives the
    // name "=X" and the value "1". Entries without a later "=" are left out, as the snapshot does.
    size_t eq = entry.size() < 2 ? std::string::npos : entry.find('=', 1);
    if (eq == std::string::npos) continue;
    oracle.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  std::vector<std::pair<std::string, std::string>> ours;
  auto v = orva::env::vars_os();
  // The length is read before the loop below consumes the entries.
  EXPECT_EQ(v.len(), oracle.size());
  while (auto p = v.next()) ours.emplace_back(S(p->name), S(p->value));
  // Vectors are compared, so the snapshot must also keep the order of environ.
  EXPECT_EQ(ours, oracle);
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_SNAP").is_ok());
}

TEST(EnvVars, EntryParsingAndDebugInAChild) {
  // A child with a hand-made environment array, so that malformed entries
  // reach the parser as the kernel hands them over.
  auto r = orva_test::run_in_child([] {
    // Writable static arrays, since environ holds pointers to non-const char and the strings must
    // last as long as it refers to them. NOEQ, the empty entry and the lone "=" are expected to be
    // dropped, leaving four of the seven.
    static char e0[] = "=X=1", e1[] = "NOEQ", e2[] = "A=", e3[] = "", e4[] = "B=2", e5[] = "=",
                e6[] = "C=x=y";
    static char* envp[] = {e0, e1, e2, e3, e4, e5, e6, nullptr};
    environ = envp;
    auto v = orva::env::vars_os();
    std::string d = orva_test::show<"{:?}">(v);
    std::fprintf(stdout, "%s\n", d.c_str());
    (void)v.next();
    (void)v.next_back();
    // One entry has been taken from each end, so just A and B are printed now.
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    // Flushed by hand, so the output does not depend on how the child ends.
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "VarsOs { inner: [(\"=X\", \"1\"), (\"A\", \"\"), (\"B\", \"2\"), (\"C\", \"x=y\")] }\n"
            "VarsOs { inner: [(\"A\", \"\"), (\"B\", \"2\")] }\n");
}

TEST(EnvVars, NullEnvironIsEmpty) {
  auto r = orva_test::run_in_child([] {
    // A null array, as opposed to one holding a lone null pointer, must read as no variables at
    // all.
    environ = nullptr;
    auto v = orva::env::vars_os();
    // The distinct exit codes tell which check failed: 3 for the snapshot, 4 for the single
    // lookup.
    if (v.len() != 0 || v.next().is_some()) std::_Exit(3);
    if (orva::env::var_os("PATH").is_some()) std::_Exit(4);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(EnvVars, TextIterationPanicsOnInvalidUtf8) {
  auto r = orva_test::run_in_child([] {
    // The first entry is valid and the second has bytes that are not UTF-8, which shows when the
    // conversion happens: taking the snapshot and the first pair succeeds, and the panic comes
    // with the second pair.
    static char e0[] = "GOOD=1", e1[] = "BAD=\xFF\xFE";
    static char* envp[] = {e0, e1, nullptr};
    environ = envp;
    auto v = orva::env::vars();
    auto first = v.next();
    std::fprintf(stdout, "%s\n", std::string(first->name.as_str()).c_str());
    // Flushed before the call that panics, so the first name is sure to arrive.
    std::fflush(stdout);
    (void)v.next();
  });
  // 101 is the exit code of a child that ended in a panic.
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_EQ(r.out, "GOOD\n");
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"\\xFF\\xFE\"\n"),
            std::string::npos)
      << r.err;
}

TEST(EnvVars, TextPairsAndDebug) {
  auto r = orva_test::run_in_child([] {
    // Quotes in the value show the difference between the two forms: the debug output escapes them
    // and the plain output does not.
    static char e0[] = "K=v", e1[] = "Q=\"q\"";
    static char* envp[] = {e0, e1, nullptr};
    environ = envp;
    auto v = orva::env::vars();
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    auto last = v.next_back();
    // The text has a length and no promised terminator, so it is printed with an explicit
    // precision, which printf expects as an int.
    std::fprintf(stdout, "%.*s=%.*s\n", (int)last->name.as_str().len, last->name.as_str().ptr,
                 (int)last->value.as_str().len, last->value.as_str().ptr);
    // Taking the last pair from the back leaves K alone in the list.
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "Vars { inner: [(\"K\", \"v\"), (\"Q\", \"\\\"q\\\"\")] }\nQ=\"q\"\nVars { inner: "
            "[(\"K\", \"v\")] }\n");
}
