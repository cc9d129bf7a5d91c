// Received control messages walked by the library against the C library's
// CMSG_FIRSTHDR/CMSG_NXTHDR over the same bytes. The walks agree message for
// message, except that the library also reads a last message whose length
// fits but whose padding does not (the kernel leaves one so when control
// space runs out), where the C library stops.
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "support/fuzz_entries.hpp"

namespace {

struct Seen {
  size_t offset, data_len;
  int level, type;
  bool operator==(const Seen& o) const {
    return offset == o.offset && data_len == o.data_len && level == o.level && type == o.type;
  }
};

}  // namespace

ORVA_FUZZ_TARGET(ancillary) {
  using namespace orva_fuzz;
  namespace anc = orva::os::unix::net::ancillary;
  (void)orva_test::fuzz_ancillary_messages(data, size);

  // The C library reads headers in place, so it gets an aligned copy.
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  auto* base = reinterpret_cast<unsigned char*>(aligned.data());
  if (size) std::memcpy(base, data, size);
  msghdr mh{};
  mh.msg_control = base;
  mh.msg_controllen = size;
  std::vector<Seen> want;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    const size_t off = reinterpret_cast<unsigned char*>(c) - base;
    // The C library does not check the first length, nor a next one below a
    // header; a walk that trusts neither stops there.
    if (c->cmsg_len < sizeof(cmsghdr) || c->cmsg_len > size - off) break;
    want.push_back({off, c->cmsg_len - sizeof(cmsghdr), c->cmsg_level, c->cmsg_type});
  }

  std::vector<Seen> got;
  anc::Messages msgs(orva::Bytes(data, size));
  while (auto m = msgs.next()) {
    Seen s{};
    if (m->is_err()) {
      s.level = m->error().level;
      s.type = m->error().type;
    } else {
      s.level = SOL_SOCKET;
      s.type = m->value().is_rights() ? SCM_RIGHTS : SCM_CREDENTIALS;
    }
    got.push_back(s);
  }
  // Offsets and lengths of what the library read, from the same walk rule.
  size_t off = 0;
  for (Seen& s : got) {
    uint64_t len;
    std::memcpy(&len, data + off, 8);
    s.offset = off;
    s.data_len = len - sizeof(cmsghdr);
    const size_t step = (len + 7) & ~uint64_t{7};
    off += step < size - off ? step : size - off;
  }

  const std::string detail = escaped(std::string_view(reinterpret_cast<const char*>(data), size));
  ORVA_FUZZ_CHECK(got.size() == want.size() || got.size() == want.size() + 1, detail);
  for (size_t i = 0; i < want.size(); ++i) ORVA_FUZZ_CHECK(got[i] == want[i], detail);
  if (got.size() == want.size() + 1) {
    const Seen& last = got.back();
    const size_t len = last.data_len + sizeof(cmsghdr);
    ORVA_FUZZ_CHECK(last.offset + len <= size && last.offset + ((len + 7) & ~size_t{7}) > size,
                    detail);
  }
  return 0;
}
