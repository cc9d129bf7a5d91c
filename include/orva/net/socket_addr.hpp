// Socket address values: an IP address with a port (host order), and for
// IPv6 also the flow information and scope id the kernel's sockaddr_in6
// carries. Ordering compares the fields in declaration order.
// Layer: freestanding
#pragma once

#include <cstddef>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/net/ip_addr.hpp>
#include <orva/net/parser.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>

namespace orva::net::socket_addr {

using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;

class SocketAddrV4 {
 public:
  constexpr SocketAddrV4() : ip_(), port_(0) {}
  constexpr SocketAddrV4(const Ipv4Addr& ip, u16 port) : ip_(ip), port_(port) {}
  static constexpr SocketAddrV4 new_(const Ipv4Addr& ip, u16 port) {
    return SocketAddrV4(ip, port);
  }

  constexpr const Ipv4Addr& ip() const { return ip_; }
  constexpr void set_ip(const Ipv4Addr& ip) { ip_ = ip; }
  constexpr u16 port() const { return port_; }
  constexpr void set_port(u16 p) { port_ = p; }

  // a.b.c.d:port
  ORVA_EXPORT static Result<SocketAddrV4, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<SocketAddrV4, parser::AddrParseError> from_str(Str s) {
    return parse_ascii(s.bytes());
  }

  constexpr int compare(const SocketAddrV4& o) const {
    if (int c = ip_.compare(o.ip_)) return c;
    return port_ == o.port_ ? 0 : (port_ < o.port_ ? -1 : 1);
  }
  ORVA_NET_RELATIONAL(SocketAddrV4)

 private:
  Ipv4Addr ip_;
  u16 port_;
};
static_assert(sizeof(SocketAddrV4) == 6 && alignof(SocketAddrV4) == 2);

class SocketAddrV6 {
 public:
  constexpr SocketAddrV6() : ip_(), port_(0), flowinfo_(0), scope_id_(0) {}
  constexpr SocketAddrV6(const Ipv6Addr& ip, u16 port, u32 flowinfo, u32 scope_id)
      : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}
  static constexpr SocketAddrV6 new_(const Ipv6Addr& ip, u16 port, u32 flowinfo, u32 scope_id) {
    return SocketAddrV6(ip, port, flowinfo, scope_id);
  }

  constexpr const Ipv6Addr& ip() const { return ip_; }
  constexpr void set_ip(const Ipv6Addr& ip) { ip_ = ip; }
  constexpr u16 port() const { return port_; }
  constexpr void set_port(u16 p) { port_ = p; }
  constexpr u32 flowinfo() const { return flowinfo_; }
  constexpr void set_flowinfo(u32 v) { flowinfo_ = v; }
  constexpr u32 scope_id() const { return scope_id_; }
  constexpr void set_scope_id(u32 v) { scope_id_ = v; }

  // [address%scope]:port, the scope optional; the flow information is 0.
  ORVA_EXPORT static Result<SocketAddrV6, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<SocketAddrV6, parser::AddrParseError> from_str(Str s) {
    return parse_ascii(s.bytes());
  }

  constexpr int compare(const SocketAddrV6& o) const {
    if (int c = ip_.compare(o.ip_)) return c;
    if (port_ != o.port_) return port_ < o.port_ ? -1 : 1;
    if (flowinfo_ != o.flowinfo_) return flowinfo_ < o.flowinfo_ ? -1 : 1;
    if (scope_id_ != o.scope_id_) return scope_id_ < o.scope_id_ ? -1 : 1;
    return 0;
  }
  ORVA_NET_RELATIONAL(SocketAddrV6)

 private:
  Ipv6Addr ip_;
  u16 port_;
  u32 flowinfo_;
  u32 scope_id_;
};
static_assert(sizeof(SocketAddrV6) == 28 && alignof(SocketAddrV6) == 4);

// Tag byte 0 holds an IPv4 socket address, 1 an IPv6 one; the value follows
// at offset 4.
class SocketAddr {
 public:
  enum class Tag : u8 { V4 = 0, V6 = 1 };

  constexpr SocketAddr(const SocketAddrV4& a) : tag_(Tag::V4), v4_(a) {}
  constexpr SocketAddr(const SocketAddrV6& a) : tag_(Tag::V6), v6_(a) {}
  // An IPv6 address gets flow information 0 and scope id 0.
  constexpr SocketAddr(const IpAddr& ip, u16 port) : tag_(Tag::V4), v4_() {
    if (ip.is_ipv6()) {
      tag_ = Tag::V6;
      v6_ = SocketAddrV6(ip.v6(), port, 0, 0);
    } else {
      v4_ = SocketAddrV4(ip.v4(), port);
    }
  }
  static constexpr SocketAddr new_(const IpAddr& ip, u16 port) { return SocketAddr(ip, port); }

  constexpr Tag tag() const { return tag_; }
  constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
  constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
  constexpr Option<SocketAddrV4> as_v4() const {
    return is_ipv4() ? Option<SocketAddrV4>(v4_) : None;
  }
  constexpr Option<SocketAddrV6> as_v6() const {
    return is_ipv6() ? Option<SocketAddrV6>(v6_) : None;
  }
  // The held value; the caller has checked the tag.
  constexpr const SocketAddrV4& v4() const { return v4_; }
  constexpr const SocketAddrV6& v6() const { return v6_; }

  constexpr IpAddr ip() const { return is_ipv4() ? IpAddr(v4_.ip()) : IpAddr(v6_.ip()); }
  // An address of the other family replaces the whole value, keeping only
  // the port.
  constexpr void set_ip(const IpAddr& ip) {
    if (ip.is_ipv4() && is_ipv4())
      v4_.set_ip(ip.v4());
    else if (ip.is_ipv6() && is_ipv6())
      v6_.set_ip(ip.v6());
    else
      *this = SocketAddr(ip, port());
  }
  constexpr u16 port() const { return is_ipv4() ? v4_.port() : v6_.port(); }
  constexpr void set_port(u16 p) {
    if (is_ipv4())
      v4_.set_port(p);
    else
      v6_.set_port(p);
  }

  // An IPv4 socket address if the text is one, else an IPv6 socket address.
  ORVA_EXPORT static Result<SocketAddr, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<SocketAddr, parser::AddrParseError> from_str(Str s) {
    return parse_ascii(s.bytes());
  }

  // Every IPv4 socket address orders before every IPv6 one.
  constexpr int compare(const SocketAddr& o) const {
    if (tag_ != o.tag_) return tag_ < o.tag_ ? -1 : 1;
    return is_ipv4() ? v4_.compare(o.v4_) : v6_.compare(o.v6_);
  }
  ORVA_NET_RELATIONAL(SocketAddr)

 private:
  Tag tag_;
  union {
    SocketAddrV4 v4_;
    SocketAddrV6 v6_;
  };
};
static_assert(sizeof(SocketAddr) == 32 && alignof(SocketAddr) == 4);

}  // namespace orva::net::socket_addr

namespace orva::net {
using socket_addr::SocketAddr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;
}  // namespace orva::net

namespace orva::fmt {
// address:port
template <>
struct Display<::orva::net::SocketAddrV4> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddrV4& a, Formatter& f);
};
// [address%scope]:port, "%scope" only for a non-zero scope id; the flow
// information is not shown.
template <>
struct Display<::orva::net::SocketAddrV6> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddrV6& a, Formatter& f);
};
template <>
struct Display<::orva::net::SocketAddr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddr& a, Formatter& f);
};
// Debug is the display form.
template <>
struct Debug<::orva::net::SocketAddrV4> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddrV4& a, Formatter& f);
};
template <>
struct Debug<::orva::net::SocketAddrV6> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddrV6& a, Formatter& f);
};
template <>
struct Debug<::orva::net::SocketAddr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::SocketAddr& a, Formatter& f);
};
}  // namespace orva::fmt
