// Building and parsing ancillary data: the fitting rules of add_fds and
// add_creds, the byte layout against glibc's CMSG macros, and the parser
// over crafted and random buffers through the fuzz entry.
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <orva/os/unix/net/ancillary.hpp>

#include "support/fuzz_entries.hpp"

namespace {

using orva::MutBytes;
using orva::Slice;
using orva::u8;
using orva::os::unix::net::SocketAncillary;
using orva::os::unix::net::SocketCred;
namespace anc = orva::os::unix::net::ancillary;

TEST(SocketAncillary, FittingRules) {
  alignas(8) u8 space[40];
  std::memset(space, 0xAA, sizeof space);
  SocketAncillary a(MutBytes(space, sizeof space));
  EXPECT_TRUE(a.is_empty());
  EXPECT_EQ(a.capacity(), 40u);
  int three[3] = {5, 6, 7};
  ASSERT_TRUE(a.add_fds(Slice<const int>(three, 3)));
  EXPECT_EQ(a.len(), 32u) << "16 of header, 12 of data, 4 of padding";
  EXPECT_FALSE(a.add_fds(Slice<const int>(three, 3)));
  EXPECT_FALSE(a.add_fds(Slice<const int>(three, 1))) << "24 bytes do not fit in the last 8";
  EXPECT_EQ(a.len(), 32u);
  EXPECT_EQ(space[32], 0xAA) << "nothing written past the used length";
  SocketCred c{1, 2, 3};
  EXPECT_FALSE(a.add_creds(Slice<const SocketCred>(&c, 1)));

  // Element counts whose data size overflows 32 bits are refused before the
  // elements are looked at.
  SocketAncillary big(MutBytes(space, sizeof space));
  const int* bogus = reinterpret_cast<const int*>(alignof(int));
  EXPECT_FALSE(big.add_fds(Slice<const int>(bogus, 1073741824)));
  EXPECT_FALSE(big.add_fds(Slice<const int>(bogus, SIZE_MAX / 4)));
  EXPECT_FALSE(big.add_creds(Slice<const SocketCred>(
      reinterpret_cast<const SocketCred*>(alignof(SocketCred)), 357913942)));
  EXPECT_TRUE(big.is_empty());

  SocketAncillary none(MutBytes(space, 0));
  EXPECT_FALSE(none.add_fds(Slice<const int>(three, 0)));
  SocketAncillary exact(MutBytes(space, 16));
  EXPECT_TRUE(exact.add_fds(Slice<const int>(three, 0))) << "an empty message is 16 bytes";
  a.clear();
  EXPECT_TRUE(a.is_empty());
}

// glibc's macros lay out the same two messages; the bytes must agree.
TEST(SocketAncillary, LayoutMatchesTheCMacros) {
  int fds[3] = {10, 11, 12};
  SocketCred cred{4242, 1000, 100};
  alignas(8) u8 ours[96];
  SocketAncillary a(MutBytes(ours, sizeof ours));
  ASSERT_TRUE(a.add_fds(Slice<const int>(fds, 3)));
  ASSERT_TRUE(a.add_creds(Slice<const SocketCred>(&cred, 1)));

  alignas(8) u8 theirs[96] = {};
  msghdr msg{};
  msg.msg_control = theirs;
  msg.msg_controllen = CMSG_SPACE(sizeof fds) + CMSG_SPACE(sizeof(ucred));
  cmsghdr* h = CMSG_FIRSTHDR(&msg);
  h->cmsg_level = SOL_SOCKET;
  h->cmsg_type = SCM_RIGHTS;
  h->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(h), fds, sizeof fds);
  h = CMSG_NXTHDR(&msg, h);
  ASSERT_NE(h, nullptr);
  h->cmsg_level = SOL_SOCKET;
  h->cmsg_type = SCM_CREDENTIALS;
  h->cmsg_len = CMSG_LEN(sizeof(ucred));
  ucred u{cred.pid, cred.uid, cred.gid};
  std::memcpy(CMSG_DATA(h), &u, sizeof u);

  ASSERT_EQ(a.len(), msg.msg_controllen);
  EXPECT_EQ(std::memcmp(ours, theirs, a.len()), 0);

  auto msgs = a.messages();
  auto first = msgs.next();
  ASSERT_TRUE(first.is_some() && first->is_ok() && first->value().is_rights());
  auto rights = first->value().rights();
  EXPECT_EQ(rights.remaining(), 3u);
  std::vector<int> got;
  while (auto fd = rights.next()) got.push_back(*fd);
  EXPECT_EQ(got, (std::vector<int>{10, 11, 12}));
  auto second = msgs.next();
  ASSERT_TRUE(second.is_some() && second->is_ok() && second->value().is_credentials());
  auto creds = second->value().credentials();
  auto c = creds.next();
  ASSERT_TRUE(c.is_some());
  EXPECT_TRUE(*c == cred);
  EXPECT_TRUE(creds.next().is_none());
  EXPECT_TRUE(msgs.next().is_none());
}

// A control message written by hand: 64-bit length, level, type, data.
void put(std::vector<u8>& buf, orva::u64 len, int level, int type, std::vector<u8> data,
         bool pad = true) {
  auto at = buf.size();
  buf.resize(at + 16);
  std::memcpy(&buf[at], &len, 8);
  std::memcpy(&buf[at + 8], &level, 4);
  std::memcpy(&buf[at + 12], &type, 4);
  buf.insert(buf.end(), data.begin(), data.end());
  if (pad)
    while (buf.size() % 8) buf.push_back(0);
}

struct Walk {
  std::vector<int> fds;
  int creds = 0;
  std::vector<std::pair<int, int>> unknown;
};

Walk walk(const std::vector<u8>& buf) {
  Walk w;
  anc::Messages msgs(orva::Bytes(buf.data(), buf.size()));
  while (auto m = msgs.next()) {
    if (m->is_err()) {
      w.unknown.push_back({m->error().level, m->error().type});
      continue;
    }
    if (m->value().is_rights()) {
      auto r = m->value().rights();
      while (auto fd = r.next()) w.fds.push_back(*fd);
    } else {
      auto c = m->value().credentials();
      while (c.next().is_some()) ++w.creds;
    }
  }
  return w;
}

TEST(AncillaryMessages, CraftedBuffers) {
  std::vector<u8> fd7 = {7, 0, 0, 0};
  std::vector<u8> cred(12, 1);
  {
    std::vector<u8> b;
    put(b, 20, 1, 1, fd7);
    put(b, 28, 1, 2, cred);
    put(b, 16, 41, 99, {});
    Walk w = walk(b);
    EXPECT_EQ(w.fds, std::vector<int>{7});
    EXPECT_EQ(w.creds, 1);
    EXPECT_EQ(w.unknown, (std::vector<std::pair<int, int>>{{41, 99}}));
  }
  {
    // A descriptor tail shorter than 4 bytes is ignored, and a short
    // credential record too.
    std::vector<u8> b;
    put(b, 16 + 6, 1, 1, {1, 0, 0, 0, 2, 0});
    put(b, 16 + 11, 1, 2, std::vector<u8>(11, 3));
    Walk w = walk(b);
    EXPECT_EQ(w.fds, std::vector<int>{1});
    EXPECT_EQ(w.creds, 0);
  }
  {
    // The last message may lack its padding (the kernel leaves it off when
    // the space ran out).
    std::vector<u8> b;
    put(b, 20, 1, 1, fd7);
    put(b, 20, 1, 1, {9, 0, 0, 0}, false);
    EXPECT_EQ(walk(b).fds, (std::vector<int>{7, 9}));
  }
  // Lengths below a header, beyond the buffer, or absurd end the walk.
  for (orva::u64 bad :
       {orva::u64{0}, orva::u64{15}, orva::u64{200}, ~orva::u64{0}, ~orva::u64{0} - 6}) {
    std::vector<u8> b;
    put(b, 20, 1, 1, fd7);
    put(b, bad, 1, 1, fd7);
    put(b, 20, 1, 1, {8, 0, 0, 0});
    EXPECT_EQ(walk(b).fds, std::vector<int>{7}) << bad;
  }
  // A header cut short.
  std::vector<u8> cut;
  put(cut, 20, 1, 1, fd7);
  cut.resize(cut.size() + 10, 0xFF);
  EXPECT_EQ(walk(cut).fds, std::vector<int>{7});
  EXPECT_TRUE(walk({}).fds.empty());
}

TEST(AncillaryMessages, FuzzEntrySurvivesRandomInput) {
  std::mt19937_64 rng(20240611);
  std::vector<u8> buf;
  for (int round = 0; round < 4000; ++round) {
    buf.resize(rng() % 257);
    for (auto& b : buf) b = static_cast<u8>(rng());
    // Plausible headers now and then, so the walk goes deep.
    for (std::size_t at = 0; at + 16 <= buf.size() && rng() % 3; at += 8 * (1 + rng() % 5)) {
      orva::u64 len = rng() % 64;
      std::memcpy(&buf[at], &len, 8);
      int level = rng() % 2 ? 1 : static_cast<int>(rng());
      std::memcpy(&buf[at + 8], &level, 4);
    }
    (void)orva_test::fuzz_ancillary_messages(buf.data(), buf.size());
  }
  // Unaligned input is read just as well.
  std::vector<u8> b(1, 0);
  put(b, 20, 1, 1, {3, 0, 0, 0});
  EXPECT_EQ(orva_test::fuzz_ancillary_messages(b.data() + 1, b.size() - 1),
            orva_test::fuzz_ancillary_messages(b.data() + 1, b.size() - 1));
  anc::Messages m(orva::Bytes(b.data() + 1, b.size() - 1));
  auto first = m.next();
  ASSERT_TRUE(first.is_some() && first->is_ok());
  EXPECT_EQ(*first->value().rights().next(), 3);
}

}  // namespace
