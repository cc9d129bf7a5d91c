// The standard-stream handles in-process: their debug forms and the raw
// streams' bad-descriptor rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

#include "support/sink.hpp"

using namespace orva;

TEST(StdioHandles, DebugFormsElideTheirBodies) {
  auto in = io::stdio::stdin();
  auto out = io::stdio::stdout();
  auto err = io::stdio::stderr();
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?} {:?} {:?}", in, out, err)),
            "Stdin { .. } Stdout { .. } Stderr { .. }");
  auto lock = err.lock();
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:#?}", lock)), "StderrLock { .. }");
}

TEST(StdioHandles, RawStreamsTreatABadDescriptorAsSuccess) {
  // Run where descriptor 1 is closed: a bad descriptor reads as a sink that
  // takes everything.
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  close(1);
  io::stdio::StdoutRaw raw;
  auto w = raw.write(Bytes("abc", 3));
  auto all = raw.write_all(Bytes("abcdef", 6));
  std::string text = "xy";
  io::IoSlice list[] = {io::IoSlice(Bytes(text.data(), 2)), io::IoSlice(Bytes(text.data(), 1))};
  auto v = raw.write_vectored(Slice<const io::IoSlice>(list, 2));
  dup2(saved, 1);
  close(saved);
  ASSERT_TRUE(w.is_ok());
  EXPECT_EQ(w.value(), 3u);
  EXPECT_TRUE(all.is_ok());
  ASSERT_TRUE(v.is_ok());
  EXPECT_EQ(v.value(), 3u);
  // Other errors are not hidden: descriptor 1 open read-only fails with EBADF
  // too, so use a pipe whose read end is gone for EPIPE.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  saved = dup(1);
  dup2(p[1], 1);
  close(p[1]);
  signal(SIGPIPE, SIG_IGN);
  auto broken = raw.write(Bytes("z", 1));
  dup2(saved, 1);
  close(saved);
  ASSERT_TRUE(broken.is_err());
  EXPECT_EQ(broken.error().raw_os_error(), EPIPE);
}
