// When a buffered adapter reaches its inner reader or writer: every inner
// call is recorded, so each test states the exact calls it expects.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/io/buffered.hpp>

#include "support/sink.hpp"

using orva::Bytes;
using orva::MutBytes;
using orva::Slice;
using orva::usize;
using orva::io::BufReader;
using orva::io::BufWriter;
using orva::io::Error;
using orva::io::ErrorKind;
using orva::io::IoSlice;
using orva::io::LineWriter;

namespace {

Bytes b(const std::string& s) { return Bytes(s); }

// A writer that records every call. `accept` limits the bytes taken per
// call; `script` (consumed front to back) overrides single calls: a number
// >= 0 accepts that many bytes, -1 reports Interrupted, -2 an OS error.
struct Recorder {
  std::vector<std::string>* calls;
  usize accept = SIZE_MAX;
  std::vector<long> script;
  bool throw_on_write = false;

  orva::io::Result<usize> write(Bytes in) {
    if (throw_on_write) throw 42;  // an inner writer that unwinds
    usize n = in.len < accept ? in.len : accept;
    if (!script.empty()) {
      long s = script.front();
      script.erase(script.begin());
      if (s == -1) {
        calls->push_back("<interrupted>");
        return orva::Err{Error::from_kind(ErrorKind::Interrupted)};
      }
      if (s == -2) {
        calls->push_back("<error>");
        return orva::Err{Error::from_raw_os_error(5)};
      }
      n = static_cast<usize>(s) < in.len ? static_cast<usize>(s) : in.len;
    }
    calls->push_back(std::string(reinterpret_cast<const char*>(in.ptr), n));
    return n;
  }
  orva::io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    std::string joined;
    for (usize i = 0; i < bufs.len; ++i)
      joined += "[" + std::string(static_cast<const char*>(bufs[i].base), bufs[i].len) + "]";
    calls->push_back("v" + joined);
    usize total = 0;
    for (usize i = 0; i < bufs.len; ++i) total += bufs[i].len;
    return total < accept ? total : accept;
  }
  bool is_write_vectored() const { return true; }
  orva::io::Result<void> flush() {
    calls->push_back("<flush>");
    return {};
  }
};

using Calls = std::vector<std::string>;

std::string buffered(const BufWriter<Recorder>& w) { return std::string(w.buffer()); }

}  // namespace

TEST(BufWriter, SmallWritesCopyAndLargeOnesBypass) {
  Calls calls;
  {
    BufWriter<Recorder> w(8, Recorder{&calls});
    ASSERT_EQ(w.write(b("abc")).value(), 3u);
    EXPECT_TRUE(calls.empty());
    // Spare 5 is not strictly greater than 5: the cold path, which still fits.
    ASSERT_EQ(w.write(b("defgh")).value(), 5u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(buffered(w), "abcdefgh");
    // A full buffer is flushed; a range as long as the capacity bypasses it.
    ASSERT_EQ(w.write(b("12345678")).value(), 8u);
    EXPECT_EQ(calls, (Calls{"abcdefgh", "12345678"}));
    EXPECT_EQ(buffered(w), "");
    ASSERT_TRUE(w.write_all(b("xy")).is_ok());
  }
  // Destruction flushes what is left.
  EXPECT_EQ(calls, (Calls{"abcdefgh", "12345678", "xy"}));
}

TEST(BufWriter, FlushKeepsWhatTheInnerWriterDidNotTake) {
  Calls calls;
  BufWriter<Recorder> w(16, Recorder{&calls, SIZE_MAX, {3, -1, 2, -2}});
  ASSERT_TRUE(w.write_all(b("0123456789")).is_ok());
  auto r = w.flush();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error(), 5);
  // Interrupted is retried; accepted bytes leave the buffer, the rest stays.
  EXPECT_EQ(calls, (Calls{"012", "<interrupted>", "34", "<error>"}));
  EXPECT_EQ(buffered(w), "56789");
  calls.clear();
  w.get_mut().script = {0};
  r = w.flush();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WriteZero);
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", r.error())),
            "failed to write the buffered data");
  EXPECT_EQ(buffered(w), "56789");
  calls.clear();
  ASSERT_TRUE(w.flush().is_ok());
  EXPECT_EQ(calls, (Calls{"56789", "<flush>"}));
}

TEST(BufWriter, APanickingInnerWriterIsNeverFlushedAgain) {
  Calls calls;
  {
    BufWriter<Recorder> w(8, Recorder{&calls});
    ASSERT_TRUE(w.write_all(b("abc")).is_ok());
    w.get_mut().throw_on_write = true;
    bool unwound = false;
    try {
      (void)w.flush();
    } catch (int) {
      unwound = true;
    }
    ASSERT_TRUE(unwound);
    EXPECT_TRUE(w.panicked());
    w.get_mut().throw_on_write = false;
    auto parts = std::move(w).into_parts();
    ASSERT_TRUE(parts.buffer.is_err());
    orva::io::WriterPanicked& p = parts.buffer.error();
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", p)),
              "BufWriter inner writer panicked, what data remains unwritten is not known");
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", p)), "WriterPanicked { buffer: 3/8 }");
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:#?}", p)),
              "WriterPanicked {\n    buffer: 3/8,\n}");
  }
  EXPECT_TRUE(calls.empty());
  {
    BufWriter<Recorder> w(8, Recorder{&calls});
    ASSERT_TRUE(w.write_all(b("abc")).is_ok());
    w.get_mut().throw_on_write = true;
    try {
      (void)w.flush();
    } catch (int) {
    }
    w.get_mut().throw_on_write = false;
  }  // destroyed without a flush
  EXPECT_TRUE(calls.empty());
}

TEST(BufWriter, IntoInnerFlushesOrHandsTheWriterBack) {
  Calls calls;
  BufWriter<Recorder> w(8, Recorder{&calls, SIZE_MAX, {-2}});
  ASSERT_TRUE(w.write_all(b("abc")).is_ok());
  auto r = std::move(w).into_inner();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().error.raw_os_error(), 5);
  auto r2 = std::move(r.error().writer).into_inner();
  ASSERT_TRUE(r2.is_ok());
  EXPECT_EQ(calls, (Calls{"<error>", "abc"}));
}

TEST(BufWriter, VectoredWritesBufferUntilTheyReachTheCapacity) {
  Calls calls;
  BufWriter<Recorder> w(8, Recorder{&calls});
  std::string a = "ab", c = "cde";
  IoSlice small[] = {IoSlice(b(a)), IoSlice(b(c))};
  ASSERT_EQ(w.write_vectored(Slice<const IoSlice>(small, 2)).value(), 5u);
  EXPECT_TRUE(calls.empty());
  // The running sum exceeds the spare capacity: flush first, then the whole
  // list goes once to the inner writer because it reaches the capacity.
  std::string big = "0123456";
  IoSlice large[] = {IoSlice(b(a)), IoSlice(b(big))};
  ASSERT_EQ(w.write_vectored(Slice<const IoSlice>(large, 2)).value(), 9u);
  EXPECT_EQ(calls, (Calls{"abcde", "v[ab][0123456]"}));
}

TEST(LineWriter, CompletedLinesLeaveAtOnceAndTheRestWaits) {
  Calls calls;
  LineWriter<Recorder> w(1024, Recorder{&calls});
  ASSERT_EQ(w.write(b("abc")).value(), 3u);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(w.write(b("def\nghi")).value(), 7u);
  EXPECT_EQ(calls, (Calls{"abc", "def\n"}));
  ASSERT_EQ(w.write(b("x")).value(), 1u);  // no completed line pending
  EXPECT_EQ(calls.size(), 2u);
  ASSERT_EQ(w.write(b("\n")).value(), 1u);
  EXPECT_EQ(calls, (Calls{"abc", "def\n", "ghix", "\n"}));
}

TEST(LineWriter, ALineIntoAnEmptyBufferGoesStraightThrough) {
  Calls calls;
  LineWriter<Recorder> w(1024, Recorder{&calls});
  ASSERT_EQ(w.write(b("a\n")).value(), 2u);
  EXPECT_EQ(calls, (Calls{"a\n"}));
  EXPECT_EQ(w.buf_writer().buffer().len, 0u);
}

TEST(LineWriter, PartialWritesOfLinesBufferTheRest) {
  Calls calls;
  LineWriter<Recorder> w(1024, Recorder{&calls, SIZE_MAX, {2}});
  // The inner writer takes 2 of 10 line bytes; the other 8 fit and are
  // buffered, and the whole length is reported.
  ASSERT_EQ(w.write(b("012345678\n")).value(), 10u);
  EXPECT_EQ(calls, (Calls{"01"}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.buf_writer().buffer().ptr),
                        w.buf_writer().buffer().len),
            "2345678\n");
  // A line feed is now pending at the end of the buffer: the next write
  // without one flushes it before buffering its own bytes.
  ASSERT_EQ(w.write(b("tail")).value(), 4u);
  EXPECT_EQ(calls, (Calls{"01", "2345678\n"}));
}

TEST(LineWriter, LongTailsAreLeftToTheNextWrite) {
  Calls calls;
  LineWriter<Recorder> w(4, Recorder{&calls});
  // Everything after the line is at least the capacity: nothing is buffered.
  ASSERT_EQ(w.write(b("a\nbcdef")).value(), 2u);
  EXPECT_EQ(calls, (Calls{"a\n"}));
  EXPECT_EQ(w.buf_writer().buffer().len, 0u);
  // A partial write whose unwritten lines do not fit: buffer up to the last
  // line feed within the first `capacity` bytes of what is left.
  calls.clear();
  w.get_mut().script = {1};
  ASSERT_EQ(w.write(b("1\n2\n3456\n")).value(), 1u + 3u);
  EXPECT_EQ(calls, (Calls{"1"}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.buf_writer().buffer().ptr),
                        w.buf_writer().buffer().len),
            "\n2\n");
}

TEST(LineWriter, WriteAllMergesBufferedAndNewLines) {
  Calls calls;
  LineWriter<Recorder> w(1024, Recorder{&calls});
  ASSERT_TRUE(w.write_all(b("abc")).is_ok());
  ASSERT_TRUE(w.write_all(b("def\nghi\njk")).is_ok());
  EXPECT_EQ(calls, (Calls{"abcdef\nghi\n"}));
  ASSERT_TRUE(w.write_all(b("\n")).is_ok());
  EXPECT_EQ(calls, (Calls{"abcdef\nghi\n", "jk\n"}));
}

TEST(LineWriter, VectoredWritesSendLinesAndBufferTheTail) {
  Calls calls;
  LineWriter<Recorder> w(1024, Recorder{&calls});
  std::string e0 = "ab", e1 = "c\nd", e2 = "ef", e3 = "", e4 = "gh";
  IoSlice list[] = {IoSlice(b(e0)), IoSlice(b(e1)), IoSlice(b(e2)), IoSlice(b(e3)), IoSlice(b(e4))};
  ASSERT_EQ(w.write_vectored(Slice<const IoSlice>(list, 5)).value(), 9u);
  EXPECT_EQ(calls, (Calls{"v[ab][c\nd]"}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.buf_writer().buffer().ptr),
                        w.buf_writer().buffer().len),
            "efgh");
  // A partial vectored write of the lines buffers nothing.
  calls.clear();
  w.get_mut().accept = 1;
  ASSERT_TRUE(w.flush().is_ok());
  calls.clear();
  ASSERT_EQ(w.write_vectored(Slice<const IoSlice>(list, 5)).value(), 1u);
  EXPECT_EQ(w.buf_writer().buffer().len, 0u);
}

namespace {

// The line writer's rules written out plainly over a std::string buffer, as
// the oracle for random sequences of writes. The inner writer takes at most
// the next scripted count per call (everything when the script is empty).
struct LineModel {
  usize cap;
  std::string buf;
  std::vector<long> script;
  Calls calls;

  usize inner_write(const std::string& s) {
    usize n = s.size();
    if (!script.empty()) {
      n = std::min(n, static_cast<usize>(script.front()));
      script.erase(script.begin());
    }
    calls.push_back(s.substr(0, n));
    return n;
  }
  // 0: ok; 1: an error (a zero-length write).
  int inner_write_all(std::string s) {
    while (!s.empty()) {
      usize n = inner_write(s);
      if (n == 0) return 1;
      s = s.substr(n);
    }
    return 0;
  }
  int flush_buf() {
    usize written = 0;
    int r = 0;
    while (written < buf.size()) {
      usize n = inner_write(buf.substr(written));
      if (n == 0) {
        r = 1;
        break;
      }
      written += n;
    }
    buf.erase(0, written);
    return r;
  }
  int flush_pending() { return !buf.empty() && buf.back() == '\n' ? flush_buf() : 0; }
  usize spare() const { return cap - buf.size(); }
  // Count written, or -1 for an error.
  long buf_write(const std::string& b) {
    if (b.size() < spare()) return buf += b, static_cast<long>(b.size());
    if (b.size() > spare() && flush_buf() != 0) return -1;
    if (b.size() >= cap) return static_cast<long>(inner_write(b));
    return buf += b, static_cast<long>(b.size());
  }
  int buf_write_all(const std::string& b) {
    if (b.size() < spare()) return buf += b, 0;
    if (b.size() > spare() && flush_buf() != 0) return 1;
    if (b.size() >= cap) return inner_write_all(b);
    return buf += b, 0;
  }
  long write(const std::string& b) {
    const usize nl = b.rfind('\n');
    if (nl == std::string::npos) return flush_pending() != 0 ? -1 : buf_write(b);
    if (flush_buf() != 0) return -1;
    const usize f = inner_write(b.substr(0, nl + 1));
    if (f == 0) return 0;
    std::string tail;
    if (f >= nl + 1) {
      tail = b.substr(f);
      if (tail.size() >= cap) return static_cast<long>(f);
    } else if (nl + 1 - f <= cap) {
      tail = b.substr(f, nl + 1 - f);
    } else {
      std::string scan = b.substr(f, cap);
      const usize last = scan.rfind('\n');
      tail = last == std::string::npos ? scan : scan.substr(0, last + 1);
    }
    const usize k = std::min(tail.size(), spare());
    buf += tail.substr(0, k);
    return static_cast<long>(f + k);
  }
  int write_all(const std::string& b) {
    const usize nl = b.rfind('\n');
    if (nl == std::string::npos) return flush_pending() != 0 ? 1 : buf_write_all(b);
    if (buf.empty()) {
      if (inner_write_all(b.substr(0, nl + 1)) != 0) return 1;
    } else if (buf_write_all(b.substr(0, nl + 1)) != 0 || flush_buf() != 0) {
      return 1;
    }
    return buf_write_all(b.substr(nl + 1));
  }
};

}  // namespace

TEST(LineWriter, RandomWritesFollowTheRulesExactly) {
  std::mt19937 rng(20261221);
  for (usize cap : {usize{4}, usize{16}, usize{64}, usize{1024}}) {
    for (int run = 0; run < 200; ++run) {
      Calls calls;
      LineWriter<Recorder> w(cap, Recorder{&calls});
      LineModel m{cap, {}, {}, {}};
      for (int op = 0; op < 12; ++op) {
        // Pieces of 0 to 40 bytes, line feeds anywhere, often at the end.
        std::string piece(rng() % 41, 'a');
        for (char& c : piece) c = rng() % 6 == 0 ? '\n' : static_cast<char>('a' + rng() % 26);
        if (!piece.empty() && rng() % 2 == 0) piece.back() = '\n';
        std::vector<long> script;
        if (rng() % 3 == 0)
          for (int k = rng() % 4; k > 0; --k) script.push_back(static_cast<long>(rng() % 6));
        w.get_mut().script = script;
        m.script = script;
        const std::string what = "cap " + std::to_string(cap) + " run " + std::to_string(run) +
                                 " op " + std::to_string(op) + " piece '" + piece + "'";
        if (rng() % 2 == 0) {
          auto r = w.write(b(piece));
          const long want = m.write(piece);
          ASSERT_EQ(r.is_ok(), want >= 0) << what;
          if (r.is_ok()) ASSERT_EQ(static_cast<long>(r.value()), want) << what;
        } else {
          auto r = w.write_all(b(piece));
          ASSERT_EQ(r.is_ok(), m.write_all(piece) == 0) << what;
        }
        // Zero-length inner writes leave the script in step: each call took
        // one entry on both sides.
        ASSERT_EQ(calls, m.calls) << what;
        ASSERT_EQ(buffered(w.buf_writer()), m.buf) << what;
      }
    }
  }
}

namespace {

// A reader that records the size of every request.
struct SizedReader {
  std::vector<usize>* requests;
  std::string data;
  usize pos = 0;
  orva::io::Result<usize> read(MutBytes out) {
    requests->push_back(out.len);
    usize n = std::min(out.len, data.size() - pos);
    std::memcpy(out.ptr, data.data() + pos, n);
    pos += n;
    return n;
  }
};

std::string str(const orva::string::String& s) { return std::string(s.as_str().ptr, s.len()); }

}  // namespace

TEST(BufReader, LargeReadsIntoAnEmptyBufferBypassIt) {
  std::vector<usize> requests;
  BufReader<SizedReader> r(8192, SizedReader{&requests, std::string(30000, 'x')});
  std::vector<orva::u8> big(10000), small(100);
  ASSERT_EQ(r.read(MutBytes(big.data(), big.size())).value(), 10000u);
  EXPECT_EQ(requests, (std::vector<usize>{10000}));
  ASSERT_EQ(r.read(MutBytes(small.data(), small.size())).value(), 100u);
  EXPECT_EQ(requests, (std::vector<usize>{10000, 8192}));
  EXPECT_EQ(r.buffer().len, 8092u);
  // The buffer is not empty, so even a large read is served from it.
  ASSERT_EQ(r.read(MutBytes(big.data(), big.size())).value(), 8092u);
  EXPECT_EQ(requests.size(), 2u);
}

TEST(BufReader, FillBufConsumeAndLines) {
  std::vector<usize> requests;
  BufReader<SizedReader> r(4, SizedReader{&requests, "ab\ncdef\ngh"});
  auto avail = r.fill_buf();
  ASSERT_TRUE(avail.is_ok());
  EXPECT_EQ(std::string(avail.value()), "ab\nc");
  r.consume(1);
  orva::string::String line;
  ASSERT_EQ(r.read_line(line).value(), 2u);
  EXPECT_EQ(str(line), "b\n");
  orva::string::String rest;
  ASSERT_EQ(r.read_line(rest).value(), 5u);
  EXPECT_EQ(str(rest), "cdef\n");
  orva::vec::Vec<orva::u8> tail;
  ASSERT_EQ(r.read_to_end(tail).value(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.data()), tail.len()), "gh");
}

TEST(BufReader, ReadToStringIntoTextAppendsOnlyValidInput) {
  std::vector<usize> requests;
  BufReader<SizedReader> bad(8, SizedReader{&requests, "ok \xff\xfe"});
  auto s = orva::string::String::from("keep");
  auto r = bad.read_to_string(s);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(str(s), "keep");
  BufReader<SizedReader> good(8, SizedReader{&requests, "more text"});
  ASSERT_EQ(good.read_to_string(s).value(), 9u);
  EXPECT_EQ(str(s), "keepmore text");
}
