// Formatting into byte writers: the adapter keeps the first I/O error.
#include <gtest/gtest.h>

#include <string>

#include <orva/fmt/args.hpp>
#include <orva/io/impls.hpp>
#include <orva/io/write.hpp>

#include "support/child.hpp"

using orva::Bytes;
using orva::io::ErrorKind;

namespace {

// Accepts `budget` bytes in total, then fails every call with `kind`.
struct Limited {
  size_t budget;
  ErrorKind kind;
  std::string out;
  int failures = 0;

  orva::io::Result<orva::usize> write(Bytes b) {
    if (budget == 0) {
      ++failures;
      // Each failure is a distinct OS code so the test can tell which one is kept.
      return orva::Err{orva::io::Error::from_raw_os_error(100 + failures)};
    }
    size_t n = std::min(b.len, budget);
    out.append(reinterpret_cast<const char*>(b.ptr), n);
    budget -= n;
    return n;
  }
  orva::io::Result<void> flush() { return {}; }
};

// A value whose formatting function fails without its sink failing.
struct Broken {};

}  // namespace

template <>
struct orva::fmt::Display<Broken> {
  static orva::fmt::Result fmt(const Broken&, orva::fmt::Formatter&) {
    return orva::fmt::RESULT_ERR;
  }
};

TEST(WriteFmt, RendersThroughWriteAll) {
  Limited w{1000, ErrorKind::Other};
  auto r = orva::io::as_dyn_write(w).write_fmt(
      orva::fmt::format_args<"{}+{}={:>4}|{}">(2, 3, 5, "\xC3\xA9"));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(w.out, "2+3=   5|\xC3\xA9");
}

TEST(WriteFmt, TheFirstIoErrorIsReturned) {
  // The engine stops at the first failing write, so exactly one failure is
  // seen and it is the one reported.
  Limited w{3, ErrorKind::Other};
  auto r = orva::io::as_dyn_write(w).write_fmt(orva::fmt::format_args<"abcdef{}ghi">(42));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().value_or(0), 101);
  EXPECT_EQ(w.failures, 1);
  EXPECT_EQ(w.out, "abc");
}

TEST(WriteFmt, AFormatterFailingAloneIsAPanic) {
  auto r = orva_test::run_in_child([] {
    Limited w{1000, ErrorKind::Other};
    (void)orva::io::as_dyn_write(w).write_fmt(orva::fmt::format_args<"x{}">(Broken{}));
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(
      r.err.find(
          "a formatting trait implementation returned an error when the underlying stream did not"),
      std::string::npos)
      << orva_test::describe(r);
  auto v = orva_test::run_in_child([] {
    orva::vec::Vec<orva::u8> out;
    (void)orva::io::write_fmt_to_vec(out, orva::fmt::format_args<"{}">(Broken{}));
  });
  EXPECT_NE(v.exit_code, 0);
  EXPECT_NE(v.err.find("a formatting trait implementation returned an error"), std::string::npos);
}

TEST(WriteFmt, VectorsGrowAndNeverFail) {
  orva::vec::Vec<orva::u8> out;
  orva::io::VecWriter w{&out};
  std::string big(5000, 'x');
  ASSERT_TRUE(orva::io::as_dyn_write(w)
                  .write_fmt(orva::fmt::format_args<"[{}] {:05}">(orva::Str(big), 7))
                  .is_ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), out.len()), "[" + big + "] 00007");
}

TEST(WriteFmt, AFixedRangeTakesWhatFitsAndReportsWriteZero) {
  orva::u8 buf[4] = {'.', '.', '.', '.'};
  orva::io::Cursor c{orva::MutBytes(buf, 4)};
  auto r = orva::io::as_dyn_write(c).write_fmt(orva::fmt::format_args<"{}">("hello"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WriteZero);
  EXPECT_EQ(r.error().message_record()->message, orva::Str("failed to write whole buffer"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "hell");
  EXPECT_EQ(c.pos, 4u);

  orva::u8 big[16] = {};
  orva::io::Cursor d{orva::MutBytes(big, 16), 3};
  ASSERT_TRUE(
      orva::io::as_dyn_write(d).write_fmt(orva::fmt::format_args<"{}{}">("ab", 12)).is_ok());
  EXPECT_EQ(d.pos, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(big + 3), 4), "ab12");
  orva::io::Cursor e{orva::MutBytes(big, 16), 99};  // a position past the end is clamped
  auto er = orva::io::as_dyn_write(e).write_fmt(orva::fmt::format_args<"z">());
  ASSERT_TRUE(er.is_err());
  EXPECT_EQ(e.pos, 16u);
}
