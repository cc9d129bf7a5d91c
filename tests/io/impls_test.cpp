// The in-memory reader and writers.
#include <gtest/gtest.h>

#include <string>

#include <orva/io/impls.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>

TEST(SliceReader, ReadsFromTheFrontAndHintsItsLength) {
  const std::string text = "0123456789";
  orva::io::SliceReader r{orva::Bytes(text)};
  orva::u8 buf[4];
  EXPECT_EQ(r.read(orva::MutBytes(buf, 4)).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  // The hint counts the bytes still unread: 10 minus the 4 just taken.
  EXPECT_EQ(*r.size_hint(), 6u);
  // The exact hint sizes the first read; the final 32-byte probe finds the end.
  orva::vec::Vec<orva::u8> v = orva::vec::Vec<orva::u8>::with_capacity(6);
  auto n = orva::io::as_dyn_read(r).read_to_end(v);
  ASSERT_TRUE(n.is_ok());
  EXPECT_EQ(n.value(), 6u);
  // The vector is full at 6 when the end is looked for, and the probe uses storage outside it, so
  // finding the end does not make it grow.
  EXPECT_EQ(v.capacity(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()), v.len()), "456789");
  // A drained reader reports 0 bytes as a success, not as an error.
  EXPECT_EQ(r.read(orva::MutBytes(buf, 4)).value(), 0u);
  orva::u8 big[20];
  orva::io::SliceReader short_one{orva::Bytes("abc", 3)};
  auto e = orva::io::as_dyn_read(short_one).read_exact(orva::MutBytes(big, 20));
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(e.error().kind(), orva::io::ErrorKind::UnexpectedEof);
}

TEST(VecWriter, AppendsEverythingIncludingVectoredLists) {
  orva::vec::Vec<orva::u8> v;
  // The writer holds a pointer to the vector, so v has to outlive w, and the results are read back
  // through v.
  orva::io::VecWriter w{&v};
  auto dw = orva::io::as_dyn_write(w);
  EXPECT_TRUE(dw.is_write_vectored());
  EXPECT_EQ(dw.write(orva::Bytes("ab", 2)).value(), 2u);
  orva::io::IoSlice list[] = {orva::io::IoSlice("cd", 2), orva::io::IoSlice("", 0),
                              orva::io::IoSlice("efg", 3)};
  // The empty element adds nothing and does not end the list: 2 + 0 + 3 = 5.
  EXPECT_EQ(dw.write_vectored(orva::Slice<const orva::io::IoSlice>(list, 3)).value(), 5u);
  EXPECT_TRUE(dw.write_all(orva::Bytes("h", 1)).is_ok());
  EXPECT_TRUE(dw.flush().is_ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()), v.len()), "abcdefgh");
}

TEST(Cursor, WritesStopAtTheEnd) {
  orva::u8 buf[5] = {};
  orva::io::Cursor c{orva::MutBytes(buf, 5)};
  auto dw = orva::io::as_dyn_write(c);
  EXPECT_EQ(dw.write(orva::Bytes("abc", 3)).value(), 3u);
  // Three of the five bytes are used, so only "de" fits and the count says so.
  EXPECT_EQ(dw.write(orva::Bytes("defg", 4)).value(), 2u);
  EXPECT_EQ(dw.write(orva::Bytes("h", 1)).value(), 0u);
  // A write that accepts 0 bytes can never make progress, so write_all reports WriteZero instead
  // of looping.
  auto all = dw.write_all(orva::Bytes("i", 1));
  ASSERT_TRUE(all.is_err());
  EXPECT_EQ(all.error().kind(), orva::io::ErrorKind::WriteZero);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "abcde");
}
