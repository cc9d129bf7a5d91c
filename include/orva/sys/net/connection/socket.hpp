// The kernel's Internet socket addresses and name resolution. Address values
// cross into the kernel as sockaddr_in / sockaddr_in6, laid out here byte for
// byte (the ports in network order, the IPv6 flow information and scope id
// as stored), and come back through a sockaddr_storage whose reported length
// is checked against the family before it is read.
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::sys::net::connection::socket {

using orva::net::SocketAddr;
using orva::net::SocketAddrV4;
using orva::net::SocketAddrV6;

inline constexpr i32 AF_UNIX_ = 1;
inline constexpr i32 AF_INET_ = 2;
inline constexpr i32 AF_INET6_ = 10;
inline constexpr i32 SOCK_STREAM_ = 1;
inline constexpr i32 SOCK_DGRAM_ = 2;

constexpr u16 to_be16(u16 v) { return static_cast<u16>((v >> 8) | (v << 8)); }

struct SockaddrIn {
  u16 sin_family;
  u16 sin_port;  // network order
  u8 sin_addr[4];
  u8 sin_zero[8];
};
static_assert(sizeof(SockaddrIn) == 16);

struct SockaddrIn6 {
  u16 sin6_family;
  u16 sin6_port;  // network order
  u32 sin6_flowinfo;
  u8 sin6_addr[16];
  u32 sin6_scope_id;
};
static_assert(sizeof(SockaddrIn6) == 28 && offsetof(SockaddrIn6, sin6_addr) == 8 &&
              offsetof(SockaddrIn6, sin6_scope_id) == 24);

// Room for any family the kernel may report.
struct alignas(8) SockaddrStorage {
  u16 ss_family;
  u8 data[126];
};
static_assert(sizeof(SockaddrStorage) == 128);

// An address in the kernel's form together with its length.
struct SocketAddrCRepr {
  union {
    SockaddrIn v4;
    SockaddrIn6 v6;
  };
  u32 len;

  const void* as_ptr() const { return &v4; }
};

inline SockaddrIn socket_addr_v4_to_c(const SocketAddrV4& a) {
  SockaddrIn s{};
  s.sin_family = AF_INET_;
  s.sin_port = to_be16(a.port());
  auto o = a.ip().octets();
  for (usize i = 0; i < 4; ++i) s.sin_addr[i] = o[i];
  return s;
}

inline SockaddrIn6 socket_addr_v6_to_c(const SocketAddrV6& a) {
  SockaddrIn6 s{};
  s.sin6_family = AF_INET6_;
  s.sin6_port = to_be16(a.port());
  s.sin6_flowinfo = a.flowinfo();
  auto o = a.ip().octets();
  for (usize i = 0; i < 16; ++i) s.sin6_addr[i] = o[i];
  s.sin6_scope_id = a.scope_id();
  return s;
}

inline SocketAddrCRepr socket_addr_to_c(const SocketAddr& a) {
  SocketAddrCRepr r;
  if (a.is_ipv4()) {
    r.v4 = socket_addr_v4_to_c(a.v4());
    r.len = sizeof(SockaddrIn);
  } else {
    r.v6 = socket_addr_v6_to_c(a.v6());
    r.len = sizeof(SockaddrIn6);
  }
  return r;
}

inline SocketAddrV4 socket_addr_v4_from_c(const SockaddrIn& s) {
  return SocketAddrV4(
      orva::net::Ipv4Addr(s.sin_addr[0], s.sin_addr[1], s.sin_addr[2], s.sin_addr[3]),
      to_be16(s.sin_port));
}

inline SocketAddrV6 socket_addr_v6_from_c(const SockaddrIn6& s) {
  orva::net::ip_addr::Array<u8, 16> o{};
  for (usize i = 0; i < 16; ++i) o[i] = s.sin6_addr[i];
  return SocketAddrV6(orva::net::Ipv6Addr::from_octets(o), to_be16(s.sin6_port), s.sin6_flowinfo,
                      s.sin6_scope_id);
}

// What getsockname, getpeername, accept4 and recvfrom reported. A length too
// short for the reported family panics ("assertion failed: len >= ..."); a
// family other than AF_INET / AF_INET6 is "invalid argument".
ORVA_EXPORT orva::io::Result<SocketAddr> socket_addr_from_c(const SockaddrStorage& storage,
                                                            usize len);

// The address list of one getaddrinfo call, walked once. Every address comes
// out with `port` in place of whatever the resolver put there.
class LookupHost {
 public:
  LookupHost(void* list, u16 port) : original_(list), cur_(list), port_(port) {}
  LookupHost(LookupHost&& o) noexcept
      : original_(std::exchange(o.original_, nullptr)),
        cur_(std::exchange(o.cur_, nullptr)),
        port_(o.port_) {}
  LookupHost& operator=(LookupHost&& o) noexcept {
    if (this != &o) {
      release();
      original_ = std::exchange(o.original_, nullptr);
      cur_ = std::exchange(o.cur_, nullptr);
      port_ = o.port_;
    }
    return *this;
  }
  LookupHost(const LookupHost&) = delete;
  LookupHost& operator=(const LookupHost&) = delete;
  ~LookupHost() { release(); }

  u16 port() const { return port_; }
  // Entries of families other than AF_INET and AF_INET6 are skipped.
  ORVA_EXPORT Option<SocketAddr> next();

 private:
  ORVA_EXPORT static void free_list(void* list);
  void release() {
    if (original_ != nullptr) free_list(std::exchange(original_, nullptr));
  }
  void* original_;
  void* cur_;
  u16 port_;
};
static_assert(sizeof(LookupHost) == 24);

// getaddrinfo(host, null) asking for stream sockets. An interior NUL in the
// host is "file name contained an unexpected NUL byte"; a resolver failure
// is "failed to lookup address information: " and the resolver's text
// (Uncategorized), or the OS error for EAI_SYSTEM.
ORVA_EXPORT orva::io::Result<LookupHost> lookup_host(Str host, u16 port);

}  // namespace orva::sys::net::connection::socket
