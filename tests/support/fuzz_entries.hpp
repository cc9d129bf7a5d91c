// Plain functions over bytes for fuzz targets (and for the unit tests that
// feed them hostile inputs). Each returns a digest of what it saw, so a
// fuzzer cannot optimise the walk away, and aborts on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <orva/os/unix/net/ancillary.hpp>

namespace orva_test {

// Walks every control message of `data` as a received ancillary buffer and
// every descriptor and credential in them. Each message's data must lie
// inside the input, and the walk must make progress.
inline std::uint64_t fuzz_ancillary_messages(const std::uint8_t* data, std::size_t size) {
  namespace anc = orva::os::unix::net::ancillary;
  orva::Bytes all(data, size);
  anc::Messages msgs(all);
  std::uint64_t digest = 0;
  std::size_t count = 0;
  while (auto m = msgs.next()) {
    if (++count > size / anc::CMSG_HEADER) std::abort();
    if (m->is_err()) {
      digest = digest * 31 + static_cast<std::uint32_t>(m->error().level) * 7 +
               static_cast<std::uint32_t>(m->error().type);
      continue;
    }
    orva::Bytes d = m->value().data();
    if (d.len != 0 && (d.ptr < data || d.ptr + d.len > data + size)) std::abort();
    if (m->value().is_rights()) {
      auto r = m->value().rights();
      while (auto fd = r.next()) digest = digest * 31 + static_cast<std::uint32_t>(*fd);
    } else {
      auto c = m->value().credentials();
      while (auto cred = c.next()) digest = digest * 31 + cred->uid + cred->gid + cred->pid;
    }
  }
  return digest ^ count;
}

}  // namespace orva_test
