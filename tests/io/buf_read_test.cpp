// read_until and read_line over a scripted buffered reader.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include <orva/io/buf_read.hpp>
#include <orva/string.hpp>

using orva::io::ErrorKind;

namespace {

// Hands out its chunks one at a time; an empty chunk with `error` set fails.
struct Chunks {
  struct Chunk {
    std::string data;
    bool error = false;
    ErrorKind kind = ErrorKind::Other;
  };
  std::deque<Chunk> chunks;
  size_t fills = 0;

  orva::io::Result<orva::Bytes> fill_buf() {
    ++fills;
    if (chunks.empty()) return orva::Bytes();
    if (chunks.front().error) {
      ErrorKind k = chunks.front().kind;
      // The error is dropped once reported, so a retry after Interrupted goes on with the next
      // chunk.
      chunks.pop_front();
      return orva::Err{orva::io::Error::from_kind(k)};
    }
    return orva::Bytes(chunks.front().data);
  }
  void consume(size_t n) {
    chunks.front().data.erase(0, n);
    // A used-up chunk has to go, or the next fill_buf would return an empty range, which means end
    // of input, while later chunks still wait.
    if (chunks.front().data.empty()) chunks.pop_front();
  }
};

std::string str(const orva::string::String& s) { return std::string(s.as_str().ptr, s.len()); }
std::string str(const orva::vec::Vec<orva::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

}  // namespace

// Covers a delimiter within one chunk, in a later chunk and after 40 other bytes, input without a
// delimiter, and an interrupted read that must be retried.
TEST(ReadUntil, FindsTheDelimiterInShortAndLongRanges) {
  const std::string long_line = std::string(40, 'x') + ";" + std::string(10, 'y');
  struct Case {
    std::deque<Chunks::Chunk> chunks;
    std::string want;
    // Bytes that must still be in the reader afterwards, which shows that nothing past the
    // delimiter was consumed.
    size_t left;
  } cases[] = {
      {{{"ab;cd"}}, "ab;", 2},
      {{{"abc"}, {"de;f"}}, "abcde;", 1},
      {{{long_line}}, std::string(40, 'x') + ";", 10},
      {{{std::string(20, 'q')}, {std::string(30, 'r')}},
       std::string(20, 'q') + std::string(30, 'r'),
       0},
      {{{"abc"}, {"", true, ErrorKind::Interrupted}, {";z"}}, "abc;", 1},
  };
  for (auto& c : cases) {
    Chunks r{c.chunks};
    orva::vec::Vec<orva::u8> v;
    auto res = orva::io::as_dyn_buf_read(r).read_until(';', v);
    ASSERT_TRUE(res.is_ok());
    // The count includes the delimiter; when there is none, it covers all the input and the call
    // still succeeds.
    EXPECT_EQ(res.value(), c.want.size());
    EXPECT_EQ(str(v), c.want);
    size_t left = 0;
    for (auto& ch : r.chunks) left += ch.data.size();
    EXPECT_EQ(left, c.left) << c.want;
  }
  Chunks failing{{{"ab"}, {"", true, ErrorKind::BrokenPipe}}};
  orva::vec::Vec<orva::u8> v;
  auto res = orva::io::as_dyn_buf_read(failing).read_until(';', v);
  ASSERT_TRUE(res.is_err());
  EXPECT_EQ(res.error().kind(), ErrorKind::BrokenPipe);
  // Bytes read before a failure stay in the vector, unlike with read_line on invalid text.
  EXPECT_EQ(str(v), "ab");
}

TEST(ReadLine, LinesEndOfInputAndInvalidUtf8) {
  Chunks r{{{"one\ntw"}, {"o\nthree"}}};
  auto dr = orva::io::as_dyn_buf_read(r);
  orva::string::String s;
  // Each call appends to the string but returns only its own byte count. The second line is split
  // as "tw" and "o\n" over two chunks and still counts 4.
  EXPECT_EQ(dr.read_line(s).value(), 4u);
  EXPECT_EQ(str(s), "one\n");
  EXPECT_EQ(dr.read_line(s).value(), 4u);
  EXPECT_EQ(str(s), "one\ntwo\n");
  EXPECT_EQ(dr.read_line(s).value(), 5u);  // final line without a line feed
  EXPECT_EQ(str(s), "one\ntwo\nthree");
  EXPECT_EQ(dr.read_line(s).value(), 0u);  // end of input: unchanged
  EXPECT_EQ(str(s), "one\ntwo\nthree");

  // C3 opens a two-byte sequence, but the next chunk starts with "(", which cannot continue it.
  // The error thus shows only once the line is put together across the chunks.
  Chunks bad{{{"ok\xC3"}, {"(\nnext\n"}}};
  auto db = orva::io::as_dyn_buf_read(bad);
  orva::string::String t = orva::string::String::from("keep:");
  auto res = db.read_line(t);
  ASSERT_TRUE(res.is_err());
  EXPECT_EQ(res.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(res.error().message_record()->message, orva::Str("stream did not contain valid UTF-8"));
  EXPECT_EQ(str(t), "keep:");              // the bytes read are kept out of the string
  EXPECT_EQ(db.read_line(t).value(), 5u);  // but they were consumed from the reader
  EXPECT_EQ(str(t), "keep:next\n");
}
