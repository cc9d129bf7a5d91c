// The address text parser: a cursor over bytes whose sub-parsers are atomic
// (a failed one leaves the cursor where it began), so alternatives can be
// tried in turn without backtracking bookkeeping in the callers.
#include <orva/net/ip_addr.hpp>
#include <orva/net/parser.hpp>
#include <orva/net/socket_addr.hpp>

namespace orva::net::parser {

namespace {

using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;

// Digit value in the radix, or 0xFF.
ORVA_INLINE u32 digit_value(u8 c, u32 radix) {
  const u32 d = static_cast<u32>(c) - '0';
  if (d < 10) return d;
  if (radix == 16) {
    const u32 h = (static_cast<u32>(c) | 0x20) - 'a';
    if (h < 6) return h + 10;
  }
  return 0xFF;
}

class Parser {
 public:
  Parser(const u8* p, usize n) : pos_(p), end_(p + n) {}

  bool at_end() const { return pos_ == end_; }

  bool read_given_char(u8 c) {
    if (pos_ != end_ && *pos_ == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Digits of the radix into T. With max_digits (non-zero) more digits than
  // that fail; the value is checked against T's range either way. A leading
  // '0' followed by more digits fails unless allowed.
  template <typename T>
  bool read_number(u32 radix, usize max_digits, bool allow_zero_prefix, T& out) {
    const u8* const start = pos_;
    const bool leading_zero = pos_ != end_ && *pos_ == '0';
    usize count = 0;
    T value = 0;
    if (max_digits != 0) {
      // At most four digits: the value fits 32 bits whatever the radix, and
      // the range of T is checked once at the end (a prefix that overflows
      // makes the whole number overflow).
      u32 wide = 0;
      while (pos_ != end_) {
        const u32 d = digit_value(*pos_, radix);
        if (d == 0xFF) break;
        if (++count > max_digits) {
          pos_ = start;
          return false;
        }
        ++pos_;
        wide = wide * radix + d;
      }
      if (wide > static_cast<u32>(static_cast<T>(~T{0}))) {
        pos_ = start;
        return false;
      }
      value = static_cast<T>(wide);
    } else {
      while (pos_ != end_) {
        const u32 d = digit_value(*pos_, radix);
        if (d == 0xFF) break;
        ++pos_;
        ++count;
        if (__builtin_mul_overflow(value, radix, &value) ||
            __builtin_add_overflow(value, d, &value)) {
          pos_ = start;
          return false;
        }
      }
    }
    if (count == 0 || (!allow_zero_prefix && leading_zero && count > 1)) {
      pos_ = start;
      return false;
    }
    out = value;
    return true;
  }

  // Whether an IPv4 address could start here (after `skip` separator
  // bytes): one to three decimal digits and a '.'. Lets the group reader
  // skip the attempt on ordinary hexadecimal groups.
  bool may_start_ipv4(usize skip) const {
    if (skip > static_cast<usize>(end_ - pos_)) return false;
    const u8* p = pos_ + skip;
    usize n = 0;
    while (p != end_ && n < 4 && static_cast<u32>(*p) - '0' < 10) {
      ++p;
      ++n;
    }
    return n >= 1 && n <= 3 && p != end_ && *p == '.';
  }

  bool read_ipv4_addr(Ipv4Addr& out) {
    const u8* const start = pos_;
    u8 o[4];
    for (usize i = 0; i < 4; ++i) {
      if ((i > 0 && !read_given_char('.')) || !read_number<u8>(10, 3, false, o[i])) {
        pos_ = start;
        return false;
      }
    }
    out = Ipv4Addr(o[0], o[1], o[2], o[3]);
    return true;
  }

  bool read_ipv6_addr(Ipv6Addr& out) {
    const u8* const start = pos_;
    u16 head[8];
    bool head_ipv4 = false;
    const usize head_size = read_groups(head, 8, head_ipv4);
    ip_addr::Array<u16, 8> g{};
    if (head_size == 8) {
      for (usize i = 0; i < 8; ++i) g[i] = head[i];
      out = Ipv6Addr::from_segments(g);
      return true;
    }
    // An embedded IPv4 part ends the address; it cannot precede "::".
    if (head_ipv4 || !read_given_char(':') || !read_given_char(':')) {
      pos_ = start;
      return false;
    }
    // "::" stands for at least one zero group.
    u16 tail[7];
    bool tail_ipv4 = false;
    const usize tail_size = read_groups(tail, 7 - head_size, tail_ipv4);
    for (usize i = 0; i < head_size; ++i) g[i] = head[i];
    for (usize i = 0; i < tail_size; ++i) g[8 - tail_size + i] = tail[i];
    out = Ipv6Addr::from_segments(g);
    return true;
  }

  bool read_port(u16& out) {
    const u8* const start = pos_;
    if (read_given_char(':') && read_number<u16>(10, 0, true, out)) return true;
    pos_ = start;
    return false;
  }

  bool read_scope_id(u32& out) {
    const u8* const start = pos_;
    if (read_given_char('%') && read_number<u32>(10, 0, true, out)) return true;
    pos_ = start;
    return false;
  }

  bool read_socket_addr_v4(SocketAddrV4& out) {
    const u8* const start = pos_;
    Ipv4Addr ip;
    u16 port;
    if (read_ipv4_addr(ip) && read_port(port)) {
      out = SocketAddrV4(ip, port);
      return true;
    }
    pos_ = start;
    return false;
  }

  bool read_socket_addr_v6(SocketAddrV6& out) {
    const u8* const start = pos_;
    Ipv6Addr ip;
    u16 port;
    if (read_given_char('[') && read_ipv6_addr(ip)) {
      u32 scope_id = 0;
      if (!read_scope_id(scope_id)) scope_id = 0;
      if (read_given_char(']') && read_port(port)) {
        out = SocketAddrV6(ip, port, 0, scope_id);
        return true;
      }
    }
    pos_ = start;
    return false;
  }

 private:
  // Up to `limit` colon-separated groups into `groups`; returns how many.
  // While two slots remain an embedded IPv4 address may take both, and then
  // ends the groups (`ipv4` set).
  usize read_groups(u16* groups, usize limit, bool& ipv4) {
    ipv4 = false;
    for (usize i = 0; i < limit; ++i) {
      if (i + 1 < limit && may_start_ipv4(i > 0 ? 1 : 0)) {
        const u8* const before = pos_;
        Ipv4Addr v4;
        if ((i == 0 || read_given_char(':')) && read_ipv4_addr(v4)) {
          const ip_addr::Array<u8, 4> o = v4.octets();
          groups[i] = static_cast<u16>((u16{o[0]} << 8) | o[1]);
          groups[i + 1] = static_cast<u16>((u16{o[2]} << 8) | o[3]);
          ipv4 = true;
          return i + 2;
        }
        pos_ = before;
      }
      const u8* const before = pos_;
      if ((i > 0 && !read_given_char(':')) || !read_number<u16>(16, 4, true, groups[i])) {
        pos_ = before;
        return i;
      }
    }
    return limit;
  }

  const u8* pos_;
  const u8* end_;
};

// Runs one sub-parser over the whole input; leftover input is a failure of
// the entry point's kind.
template <typename T, typename Read>
ORVA_INLINE Result<T, AddrParseError> parse_all(Bytes b, AddrKind kind, Read read) {
  Parser p(b.ptr, b.len);
  T value;
  if ((p.*read)(value) && p.at_end()) return value;
  return Err{AddrParseError{kind}};
}

}  // namespace

}  // namespace orva::net::parser

namespace orva::net::ip_addr {

using parser::AddrKind;
using parser::AddrParseError;
using parser::Parser;

Result<Ipv4Addr, AddrParseError> Ipv4Addr::parse_ascii(Bytes b) {
  // "255.255.255.255" is the longest valid text.
  if (b.len > 15) return Err{AddrParseError{AddrKind::Ipv4}};
  return parser::parse_all<Ipv4Addr>(b, AddrKind::Ipv4, &Parser::read_ipv4_addr);
}

Result<Ipv6Addr, AddrParseError> Ipv6Addr::parse_ascii(Bytes b) {
  return parser::parse_all<Ipv6Addr>(b, AddrKind::Ipv6, &Parser::read_ipv6_addr);
}

Result<IpAddr, AddrParseError> IpAddr::parse_ascii(Bytes b) {
  // IPv4 first; the two forms cannot both read a prefix of one text.
  Parser p(b.ptr, b.len);
  Ipv4Addr v4;
  if (p.read_ipv4_addr(v4)) {
    if (p.at_end()) return IpAddr(v4);
  } else {
    Ipv6Addr v6;
    if (p.read_ipv6_addr(v6) && p.at_end()) return IpAddr(v6);
  }
  return Err{AddrParseError{AddrKind::Ip}};
}

}  // namespace orva::net::ip_addr

namespace orva::net::socket_addr {

using parser::AddrKind;
using parser::AddrParseError;
using parser::Parser;

Result<SocketAddrV4, AddrParseError> SocketAddrV4::parse_ascii(Bytes b) {
  return parser::parse_all<SocketAddrV4>(b, AddrKind::SocketV4, &Parser::read_socket_addr_v4);
}

Result<SocketAddrV6, AddrParseError> SocketAddrV6::parse_ascii(Bytes b) {
  return parser::parse_all<SocketAddrV6>(b, AddrKind::SocketV6, &Parser::read_socket_addr_v6);
}

Result<SocketAddr, AddrParseError> SocketAddr::parse_ascii(Bytes b) {
  Parser p(b.ptr, b.len);
  SocketAddrV4 v4;
  if (p.read_socket_addr_v4(v4)) {
    if (p.at_end()) return SocketAddr(v4);
  } else {
    SocketAddrV6 v6;
    if (p.read_socket_addr_v6(v6) && p.at_end()) return SocketAddr(v6);
  }
  return Err{AddrParseError{AddrKind::Socket}};
}

}  // namespace orva::net::socket_addr
