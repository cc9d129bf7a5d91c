// Internet address values: IPv4 (4 octets), IPv6 (16 octets, eight 16-bit
// big-endian segments) and the either-or `IpAddr`. Octets are held in network
// order, so ordering and equality are those of the octet sequence.
//
// Classification follows the IANA special-purpose address registries; the
// predicates and conversions are inline, the parsers and text forms are
// exported from the library.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/net/parser.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::net::ip_addr {

// A fixed array returned by value (octets, segments).
template <typename T, usize N>
struct Array {
  T v[N];
  constexpr T operator[](usize i) const { return v[i]; }
  constexpr T& operator[](usize i) { return v[i]; }
  static constexpr usize size() { return N; }
  constexpr const T* begin() const { return v; }
  constexpr const T* end() const { return v + N; }
  friend constexpr bool operator==(const Array& a, const Array& b) {
    for (usize i = 0; i < N; ++i)
      if (a.v[i] != b.v[i]) return false;
    return true;
  }
};

namespace detail {
template <usize N>
constexpr int compare_bytes(const u8 (&a)[N], const u8 (&b)[N]) {
  for (usize i = 0; i < N; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
}  // namespace detail

// Total orders spelled out once: a type with `int compare(const T&) const`
// gets the six relational operators.
#define ORVA_NET_RELATIONAL(T)                                                           \
  friend constexpr bool operator==(const T& a, const T& b) { return a.compare(b) == 0; } \
  friend constexpr bool operator!=(const T& a, const T& b) { return a.compare(b) != 0; } \
  friend constexpr bool operator<(const T& a, const T& b) { return a.compare(b) < 0; }   \
  friend constexpr bool operator<=(const T& a, const T& b) { return a.compare(b) <= 0; } \
  friend constexpr bool operator>(const T& a, const T& b) { return a.compare(b) > 0; }   \
  friend constexpr bool operator>=(const T& a, const T& b) { return a.compare(b) >= 0; }

class Ipv6Addr;
class IpAddr;

class Ipv4Addr {
 public:
  constexpr Ipv4Addr() : o_{0, 0, 0, 0} {}
  constexpr Ipv4Addr(u8 a, u8 b, u8 c, u8 d) : o_{a, b, c, d} {}
  static constexpr Ipv4Addr new_(u8 a, u8 b, u8 c, u8 d) { return Ipv4Addr(a, b, c, d); }
  static constexpr Ipv4Addr from_octets(Array<u8, 4> o) { return Ipv4Addr(o[0], o[1], o[2], o[3]); }
  // The address as a host-order integer: 1.2.3.4 is 0x01020304.
  static constexpr Ipv4Addr from_bits(u32 bits) {
    return Ipv4Addr(static_cast<u8>(bits >> 24), static_cast<u8>(bits >> 16),
                    static_cast<u8>(bits >> 8), static_cast<u8>(bits));
  }
  constexpr u32 to_bits() const {
    return (u32{o_[0]} << 24) | (u32{o_[1]} << 16) | (u32{o_[2]} << 8) | u32{o_[3]};
  }
  constexpr Array<u8, 4> octets() const { return {{o_[0], o_[1], o_[2], o_[3]}}; }

  static const Ipv4Addr LOCALHOST;    // 127.0.0.1
  static const Ipv4Addr UNSPECIFIED;  // 0.0.0.0
  static const Ipv4Addr BROADCAST;    // 255.255.255.255

  // The whole input must be the dotted form: four decimal numbers 0-255,
  // without leading zeros. Inputs above 15 bytes fail unread.
  ORVA_EXPORT static Result<Ipv4Addr, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<Ipv4Addr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.bytes()); }

  constexpr bool is_unspecified() const { return to_bits() == 0; }
  // 127.0.0.0/8
  constexpr bool is_loopback() const { return o_[0] == 127; }
  // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16
  constexpr bool is_private() const {
    return o_[0] == 10 || (o_[0] == 172 && (o_[1] & 0xF0) == 16) || (o_[0] == 192 && o_[1] == 168);
  }
  // 169.254.0.0/16
  constexpr bool is_link_local() const { return o_[0] == 169 && o_[1] == 254; }
  // 100.64.0.0/10, carrier-grade NAT.
  constexpr bool is_shared() const { return o_[0] == 100 && (o_[1] & 0xC0) == 64; }
  // 198.18.0.0/15, network interconnect device benchmark testing.
  constexpr bool is_benchmarking() const { return o_[0] == 198 && (o_[1] & 0xFE) == 18; }
  // 240.0.0.0/4 except the broadcast address.
  constexpr bool is_reserved() const { return (o_[0] & 0xF0) == 240 && !is_broadcast(); }
  // 224.0.0.0/4
  constexpr bool is_multicast() const { return (o_[0] & 0xF0) == 224; }
  constexpr bool is_broadcast() const { return to_bits() == 0xFFFFFFFFu; }
  // 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24
  constexpr bool is_documentation() const {
    return (o_[0] == 192 && o_[1] == 0 && o_[2] == 2) ||
           (o_[0] == 198 && o_[1] == 51 && o_[2] == 100) ||
           (o_[0] == 203 && o_[1] == 0 && o_[2] == 113);
  }
  // Globally reachable: none of the special-purpose blocks that are not.
  // In 192.0.0.0/24 only .9 and .10 are globally reachable.
  constexpr bool is_global() const {
    return !(o_[0] == 0 || is_private() || is_shared() || is_loopback() || is_link_local() ||
             (o_[0] == 192 && o_[1] == 0 && o_[2] == 0 && o_[3] != 9 && o_[3] != 10) ||
             is_documentation() || is_benchmarking() || is_reserved() || is_broadcast());
  }

  // ::a.b.c.d (deprecated compatible form) and ::ffff:a.b.c.d.
  constexpr Ipv6Addr to_ipv6_compatible() const;
  constexpr Ipv6Addr to_ipv6_mapped() const;

  constexpr int compare(const Ipv4Addr& o) const { return detail::compare_bytes(o_, o.o_); }
  ORVA_NET_RELATIONAL(Ipv4Addr)

  constexpr Ipv4Addr& operator&=(const Ipv4Addr& m) {
    for (usize i = 0; i < 4; ++i) o_[i] &= m.o_[i];
    return *this;
  }
  constexpr Ipv4Addr& operator|=(const Ipv4Addr& m) {
    for (usize i = 0; i < 4; ++i) o_[i] |= m.o_[i];
    return *this;
  }
  friend constexpr Ipv4Addr operator&(Ipv4Addr a, const Ipv4Addr& b) { return a &= b; }
  friend constexpr Ipv4Addr operator|(Ipv4Addr a, const Ipv4Addr& b) { return a |= b; }
  friend constexpr Ipv4Addr operator~(const Ipv4Addr& a) { return from_bits(~a.to_bits()); }

 private:
  u8 o_[4];
};
static_assert(sizeof(Ipv4Addr) == 4 && alignof(Ipv4Addr) == 1);

inline constexpr Ipv4Addr Ipv4Addr::LOCALHOST{127, 0, 0, 1};
inline constexpr Ipv4Addr Ipv4Addr::UNSPECIFIED{0, 0, 0, 0};
inline constexpr Ipv4Addr Ipv4Addr::BROADCAST{255, 255, 255, 255};

// Scopes of IPv6 multicast addresses (the low four bits of the first octet
// pair's second byte); values are the scope field.
enum class Ipv6MulticastScope : u8 {
  InterfaceLocal = 1,
  LinkLocal = 2,
  RealmLocal = 3,
  AdminLocal = 4,
  SiteLocal = 5,
  OrganizationLocal = 8,
  Global = 14,
};

class Ipv6Addr {
 public:
  constexpr Ipv6Addr() : o_{} {}
  constexpr Ipv6Addr(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) : o_{} {
    const u16 s[8] = {a, b, c, d, e, f, g, h};
    for (usize i = 0; i < 8; ++i) {
      o_[2 * i] = static_cast<u8>(s[i] >> 8);
      o_[2 * i + 1] = static_cast<u8>(s[i]);
    }
  }
  static constexpr Ipv6Addr new_(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) {
    return Ipv6Addr(a, b, c, d, e, f, g, h);
  }
  static constexpr Ipv6Addr from_segments(Array<u16, 8> s) {
    return Ipv6Addr(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  }
  static constexpr Ipv6Addr from_octets(Array<u8, 16> o) {
    Ipv6Addr a;
    for (usize i = 0; i < 16; ++i) a.o_[i] = o[i];
    return a;
  }
  // The address as a host-order integer, first octet most significant.
  static constexpr Ipv6Addr from_bits(u128 bits) {
    Ipv6Addr a;
    for (usize i = 0; i < 16; ++i) a.o_[i] = static_cast<u8>(bits >> (8 * (15 - i)));
    return a;
  }
  constexpr u128 to_bits() const {
    u128 v = 0;
    for (usize i = 0; i < 16; ++i) v = (v << 8) | o_[i];
    return v;
  }
  constexpr Array<u8, 16> octets() const {
    Array<u8, 16> r{};
    for (usize i = 0; i < 16; ++i) r[i] = o_[i];
    return r;
  }
  constexpr u16 segment(usize i) const {
    return static_cast<u16>((u16{o_[2 * i]} << 8) | o_[2 * i + 1]);
  }
  constexpr Array<u16, 8> segments() const {
    Array<u16, 8> r{};
    for (usize i = 0; i < 8; ++i) r[i] = segment(i);
    return r;
  }

  static const Ipv6Addr LOCALHOST;    // ::1
  static const Ipv6Addr UNSPECIFIED;  // ::

  // Colon-hexadecimal groups with at most one "::" and an optional trailing
  // dotted IPv4 part.
  ORVA_EXPORT static Result<Ipv6Addr, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<Ipv6Addr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.bytes()); }

  constexpr bool is_unspecified() const { return to_bits() == 0; }
  constexpr bool is_loopback() const { return to_bits() == 1; }
  // fc00::/7
  constexpr bool is_unique_local() const { return (o_[0] & 0xFE) == 0xFC; }
  // fe80::/10
  constexpr bool is_unicast_link_local() const { return o_[0] == 0xFE && (o_[1] & 0xC0) == 0x80; }
  // ff00::/8
  constexpr bool is_multicast() const { return o_[0] == 0xFF; }
  constexpr bool is_unicast() const { return !is_multicast(); }
  // 2001:db8::/32 and 3fff::/20
  constexpr bool is_documentation() const {
    return (segment(0) == 0x2001 && segment(1) == 0xDB8) ||
           (segment(0) == 0x3FFF && (segment(1) & 0xF000) == 0);
  }
  // 2001:2::/48
  constexpr bool is_benchmarking() const {
    return segment(0) == 0x2001 && segment(1) == 2 && segment(2) == 0;
  }
  constexpr bool is_unicast_global() const {
    return is_unicast() && !is_loopback() && !is_unicast_link_local() && !is_unique_local() &&
           !is_unspecified() && !is_documentation() && !is_benchmarking();
  }
  // ::ffff:0:0/96
  constexpr bool is_ipv4_mapped() const {
    for (usize i = 0; i < 10; ++i)
      if (o_[i] != 0) return false;
    return o_[10] == 0xFF && o_[11] == 0xFF;
  }
  // Globally reachable: none of the special-purpose blocks that are not.
  // Within 2001::/23 some assignments are globally reachable again.
  constexpr bool is_global() const {
    const u16 s0 = segment(0), s1 = segment(1), s2 = segment(2);
    const u128 bits = to_bits();
    const bool ietf = s0 == 0x2001 && s1 < 0x200;
    const bool ietf_global = bits == ((u128{0x20010001} << 96) | 1) ||
                             bits == ((u128{0x20010001} << 96) | 2) || (s0 == 0x2001 && s1 == 3) ||
                             (s0 == 0x2001 && s1 == 4 && s2 == 0x112) ||
                             (s0 == 0x2001 && s1 >= 0x20 && s1 <= 0x3F);
    return !(is_unspecified() || is_loopback() || is_ipv4_mapped() ||
             (s0 == 0x64 && s1 == 0xFF9B && s2 == 1) ||                 // 64:ff9b:1::/48
             (s0 == 0x100 && s1 == 0 && s2 == 0 && segment(3) == 0) ||  // 100::/64
             (ietf && !ietf_global) ||                                  // 2001::/23
             s0 == 0x2002 ||                                            // 6to4
             is_documentation() || s0 == 0x5F00 ||                      // SRv6 SIDs
             is_unique_local() || is_unicast_link_local());
  }
  constexpr Option<Ipv6MulticastScope> multicast_scope() const {
    if (!is_multicast()) return None;
    switch (o_[1] & 0x0F) {
      case 1:
        return Ipv6MulticastScope::InterfaceLocal;
      case 2:
        return Ipv6MulticastScope::LinkLocal;
      case 3:
        return Ipv6MulticastScope::RealmLocal;
      case 4:
        return Ipv6MulticastScope::AdminLocal;
      case 5:
        return Ipv6MulticastScope::SiteLocal;
      case 8:
        return Ipv6MulticastScope::OrganizationLocal;
      case 14:
        return Ipv6MulticastScope::Global;
      default:
        return None;
    }
  }

  // The IPv4 address of a ::ffff:a.b.c.d address.
  constexpr Option<Ipv4Addr> to_ipv4_mapped() const {
    if (!is_ipv4_mapped()) return None;
    return Ipv4Addr(o_[12], o_[13], o_[14], o_[15]);
  }
  // Also accepts the compatible form ::a.b.c.d (so ::1 gives 0.0.0.1).
  constexpr Option<Ipv4Addr> to_ipv4() const {
    for (usize i = 0; i < 10; ++i)
      if (o_[i] != 0) return None;
    if ((o_[10] == 0 && o_[11] == 0) || (o_[10] == 0xFF && o_[11] == 0xFF))
      return Ipv4Addr(o_[12], o_[13], o_[14], o_[15]);
    return None;
  }
  // The IPv4 address for an IPv4-mapped address, else this address.
  constexpr IpAddr to_canonical() const;

  constexpr int compare(const Ipv6Addr& o) const { return detail::compare_bytes(o_, o.o_); }
  ORVA_NET_RELATIONAL(Ipv6Addr)

  constexpr Ipv6Addr& operator&=(const Ipv6Addr& m) {
    for (usize i = 0; i < 16; ++i) o_[i] &= m.o_[i];
    return *this;
  }
  constexpr Ipv6Addr& operator|=(const Ipv6Addr& m) {
    for (usize i = 0; i < 16; ++i) o_[i] |= m.o_[i];
    return *this;
  }
  friend constexpr Ipv6Addr operator&(Ipv6Addr a, const Ipv6Addr& b) { return a &= b; }
  friend constexpr Ipv6Addr operator|(Ipv6Addr a, const Ipv6Addr& b) { return a |= b; }
  friend constexpr Ipv6Addr operator~(const Ipv6Addr& a) { return from_bits(~a.to_bits()); }

 private:
  u8 o_[16];
};
static_assert(sizeof(Ipv6Addr) == 16 && alignof(Ipv6Addr) == 1);

inline constexpr Ipv6Addr Ipv6Addr::LOCALHOST{0, 0, 0, 0, 0, 0, 0, 1};
inline constexpr Ipv6Addr Ipv6Addr::UNSPECIFIED{0, 0, 0, 0, 0, 0, 0, 0};

constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
  return Ipv6Addr::from_octets({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, o_[0], o_[1], o_[2], o_[3]}});
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
  return Ipv6Addr::from_octets(
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, o_[0], o_[1], o_[2], o_[3]}});
}

// Tag byte 0 holds an IPv4 address, 1 an IPv6 address; the address follows.
class IpAddr {
 public:
  enum class Tag : u8 { V4 = 0, V6 = 1 };

  constexpr IpAddr(const Ipv4Addr& a) : tag_(Tag::V4), v4_(a) {}
  constexpr IpAddr(const Ipv6Addr& a) : tag_(Tag::V6), v6_(a) {}

  constexpr Tag tag() const { return tag_; }
  constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
  constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
  constexpr Option<Ipv4Addr> as_v4() const { return is_ipv4() ? Option<Ipv4Addr>(v4_) : None; }
  constexpr Option<Ipv6Addr> as_v6() const { return is_ipv6() ? Option<Ipv6Addr>(v6_) : None; }
  // The held address; the caller has checked the tag.
  constexpr const Ipv4Addr& v4() const { return v4_; }
  constexpr const Ipv6Addr& v6() const { return v6_; }

  // An IPv4 address if the text is one, else an IPv6 address.
  ORVA_EXPORT static Result<IpAddr, parser::AddrParseError> parse_ascii(Bytes b);
  static Result<IpAddr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.bytes()); }

  constexpr bool is_unspecified() const {
    return is_ipv4() ? v4_.is_unspecified() : v6_.is_unspecified();
  }
  constexpr bool is_loopback() const { return is_ipv4() ? v4_.is_loopback() : v6_.is_loopback(); }
  constexpr bool is_global() const { return is_ipv4() ? v4_.is_global() : v6_.is_global(); }
  constexpr bool is_multicast() const {
    return is_ipv4() ? v4_.is_multicast() : v6_.is_multicast();
  }
  constexpr bool is_documentation() const {
    return is_ipv4() ? v4_.is_documentation() : v6_.is_documentation();
  }
  constexpr bool is_benchmarking() const {
    return is_ipv4() ? v4_.is_benchmarking() : v6_.is_benchmarking();
  }
  constexpr IpAddr to_canonical() const { return is_ipv4() ? *this : v6_.to_canonical(); }

  // Every IPv4 address orders before every IPv6 address.
  constexpr int compare(const IpAddr& o) const {
    if (tag_ != o.tag_) return tag_ < o.tag_ ? -1 : 1;
    return is_ipv4() ? v4_.compare(o.v4_) : v6_.compare(o.v6_);
  }
  ORVA_NET_RELATIONAL(IpAddr)
  friend constexpr bool operator==(const IpAddr& a, const Ipv4Addr& b) {
    return a.is_ipv4() && a.v4_ == b;
  }
  friend constexpr bool operator==(const IpAddr& a, const Ipv6Addr& b) {
    return a.is_ipv6() && a.v6_ == b;
  }

 private:
  Tag tag_;
  union {
    Ipv4Addr v4_;
    Ipv6Addr v6_;
  };
};
static_assert(sizeof(IpAddr) == 17 && alignof(IpAddr) == 1);

constexpr IpAddr Ipv6Addr::to_canonical() const {
  if (Option<Ipv4Addr> v4 = to_ipv4_mapped()) return IpAddr(*v4);
  return IpAddr(*this);
}

}  // namespace orva::net::ip_addr

namespace orva::net {
using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
using ip_addr::Ipv6MulticastScope;
}  // namespace orva::net

namespace orva::fmt {
// Dotted decimal.
template <>
struct Display<::orva::net::Ipv4Addr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::Ipv4Addr& a, Formatter& f);
};
// Lower-case groups with the longest zero run (more than one group, first of
// equals) as "::"; IPv4-mapped addresses as ::ffff:a.b.c.d.
template <>
struct Display<::orva::net::Ipv6Addr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::Ipv6Addr& a, Formatter& f);
};
template <>
struct Display<::orva::net::IpAddr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::IpAddr& a, Formatter& f);
};
// Debug is the display form.
template <>
struct Debug<::orva::net::Ipv4Addr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::Ipv4Addr& a, Formatter& f);
};
template <>
struct Debug<::orva::net::Ipv6Addr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::Ipv6Addr& a, Formatter& f);
};
template <>
struct Debug<::orva::net::IpAddr> {
  ORVA_EXPORT static Result fmt(const ::orva::net::IpAddr& a, Formatter& f);
};
}  // namespace orva::fmt
