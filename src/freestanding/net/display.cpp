// Text forms of the address values. Each is rendered into a local buffer in
// one pass and handed to the sink as one text; only when a width or
// precision is in force does it go through a `DisplayBuffer` of the type's
// largest text and the formatter's padding, so that padding applies to the
// whole address rather than to its pieces.
#include <orva/fmt/builders.hpp>
#include <orva/net/display_buffer.hpp>
#include <orva/net/ip_addr.hpp>
#include <orva/net/parser.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::net {

namespace {

using display_buffer::DisplayBuffer;

// Decimal text of every octet value: length, then up to three digits.
struct OctetText {
  u8 bytes[4];
};
constexpr auto OCTET_TEXT = [] {
  struct {
    OctetText t[256];
  } r{};
  for (u32 v = 0; v < 256; ++v) {
    u8* b = r.t[v].bytes;
    if (v >= 100) {
      b[0] = 3;
      b[1] = static_cast<u8>('0' + v / 100);
      b[2] = static_cast<u8>('0' + v / 10 % 10);
      b[3] = static_cast<u8>('0' + v % 10);
    } else if (v >= 10) {
      b[0] = 2;
      b[1] = static_cast<u8>('0' + v / 10);
      b[2] = static_cast<u8>('0' + v % 10);
    } else {
      b[0] = 1;
      b[1] = static_cast<u8>('0' + v);
    }
  }
  return r;
}();

constexpr char HEX[] = "0123456789abcdef";

// Longest texts, which size the padding buffers.
constexpr usize IPV4_MAX = 15;
constexpr usize SOCKET_V4_MAX = 21;
constexpr usize IPV6_MAX = 39;
constexpr usize SOCKET_V6_MAX = 58;

// Each renderer writes at most its type's maximum plus three bytes of slack
// (octets are copied as whole table entries).
usize render_v4(const Ipv4Addr& a, char* out) {
  const ip_addr::Array<u8, 4> o = a.octets();
  usize n = 0;
  for (usize i = 0; i < 4; ++i) {
    const OctetText& t = OCTET_TEXT.t[o[i]];
    __builtin_memcpy(out + n, t.bytes + 1, 3);
    n += t.bytes[0];
    out[n] = '.';
    n += i < 3;
  }
  return n;
}

usize render_group(u16 g, char* out) {
  const usize digits = g >= 0x1000 ? 4 : g >= 0x100 ? 3 : g >= 0x10 ? 2 : 1;
  for (usize i = digits; i-- > 0;) {
    out[i] = HEX[g & 0xF];
    g = static_cast<u16>(g >> 4);
  }
  return digits;
}

usize render_v6(const Ipv6Addr& a, char* out) {
  if (a.is_ipv4_mapped()) {
    __builtin_memcpy(out, "::ffff:", 7);
    const ip_addr::Array<u8, 16> o = a.octets();
    return 7 + render_v4(Ipv4Addr(o[12], o[13], o[14], o[15]), out + 7);
  }
  const ip_addr::Array<u16, 8> s = a.segments();
  // The longest run of zero groups; a later run must be strictly longer to
  // win, so the first of equal runs is compressed.
  usize best_start = 0, best_len = 0;
  for (usize i = 0; i < 8;) {
    if (s[i] != 0) {
      ++i;
      continue;
    }
    usize j = i;
    while (j < 8 && s[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  usize n = 0;
  if (best_len > 1) {
    for (usize i = 0; i < best_start; ++i) {
      if (i > 0) out[n++] = ':';
      n += render_group(s[i], out + n);
    }
    out[n++] = ':';
    out[n++] = ':';
    for (usize i = best_start + best_len; i < 8; ++i) {
      if (i > best_start + best_len) out[n++] = ':';
      n += render_group(s[i], out + n);
    }
    return n;
  }
  for (usize i = 0; i < 8; ++i) {
    if (i > 0) out[n++] = ':';
    n += render_group(s[i], out + n);
  }
  return n;
}

usize render_decimal(u32 v, char* out) {
  char tmp[10];
  usize n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (usize i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

usize render_socket_v4(const SocketAddrV4& a, char* out) {
  usize n = render_v4(a.ip(), out);
  out[n++] = ':';
  return n + render_decimal(a.port(), out + n);
}

usize render_socket_v6(const SocketAddrV6& a, char* out) {
  usize n = 0;
  out[n++] = '[';
  n += render_v6(a.ip(), out + n);
  if (a.scope_id() != 0) {
    out[n++] = '%';
    n += render_decimal(a.scope_id(), out + n);
  }
  out[n++] = ']';
  out[n++] = ':';
  return n + render_decimal(a.port(), out + n);
}

ORVA_COLD ORVA_NORETURN void buffer_overflow(const panic::Location& loc) {
  const fmt::Error e{};
  result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(e), loc);
}

// Writes the rendered text directly, or padded through a buffer of the
// type's capacity when a width or precision is given.
template <usize N>
fmt::Result emit(fmt::Formatter& f, const char* text, usize len) {
  const Str s(text, len);
  if (!f.has_width() && !f.has_precision()) return f.buf.write_str(s);
  DisplayBuffer<N> buf;
  if (buf.write_str(s).is_err()) buffer_overflow(ORVA_LOCATION());
  return f.pad(buf.as_str());
}

}  // namespace

}  // namespace orva::net

namespace orva::net::parser {

Str description(AddrKind kind) {
  switch (kind) {
    case AddrKind::Ipv4:
      return "invalid IPv4 address syntax";
    case AddrKind::Ipv6:
      return "invalid IPv6 address syntax";
    case AddrKind::Socket:
      return "invalid socket address syntax";
    case AddrKind::SocketV4:
      return "invalid IPv4 socket address syntax";
    case AddrKind::SocketV6:
      return "invalid IPv6 socket address syntax";
    case AddrKind::Ip:
    default:
      return "invalid IP address syntax";
  }
}

}  // namespace orva::net::parser

namespace orva::fmt {

using namespace ::orva::net;

namespace {
Result kind_debug(const void* p, Formatter& f) {
  static constexpr Str NAMES[] = {"Ip", "Ipv4", "Ipv6", "Socket", "SocketV4", "SocketV6"};
  const u8 k = static_cast<u8>(*static_cast<const AddrKind*>(p));
  return f.write_str(k < 6 ? NAMES[k] : NAMES[0]);
}
constexpr DebugVTable KIND_DEBUG{nullptr, sizeof(AddrKind), alignof(AddrKind), &kind_debug};
}  // namespace

Result Display<AddrParseError>::fmt(const AddrParseError& e, Formatter& f) {
  return f.pad(parser::description(e.kind));
}

Result Debug<AddrParseError>::fmt(const AddrParseError& e, Formatter& f) {
  return f.debug_tuple("AddrParseError").field(DynDebug{&e.kind, &KIND_DEBUG}).finish();
}

Result Display<Ipv4Addr>::fmt(const Ipv4Addr& a, Formatter& f) {
  char text[IPV4_MAX + 3];
  return emit<IPV4_MAX>(f, text, render_v4(a, text));
}

Result Display<Ipv6Addr>::fmt(const Ipv6Addr& a, Formatter& f) {
  char text[IPV6_MAX + 3];
  return emit<IPV6_MAX>(f, text, render_v6(a, text));
}

Result Display<IpAddr>::fmt(const IpAddr& a, Formatter& f) {
  return a.is_ipv4() ? Display<Ipv4Addr>::fmt(a.v4(), f) : Display<Ipv6Addr>::fmt(a.v6(), f);
}

Result Display<SocketAddrV4>::fmt(const SocketAddrV4& a, Formatter& f) {
  char text[SOCKET_V4_MAX + 3];
  return emit<SOCKET_V4_MAX>(f, text, render_socket_v4(a, text));
}

Result Display<SocketAddrV6>::fmt(const SocketAddrV6& a, Formatter& f) {
  char text[SOCKET_V6_MAX + 3];
  return emit<SOCKET_V6_MAX>(f, text, render_socket_v6(a, text));
}

Result Display<SocketAddr>::fmt(const SocketAddr& a, Formatter& f) {
  return a.is_ipv4() ? Display<SocketAddrV4>::fmt(a.v4(), f)
                     : Display<SocketAddrV6>::fmt(a.v6(), f);
}

Result Debug<Ipv4Addr>::fmt(const Ipv4Addr& a, Formatter& f) {
  return Display<Ipv4Addr>::fmt(a, f);
}
Result Debug<Ipv6Addr>::fmt(const Ipv6Addr& a, Formatter& f) {
  return Display<Ipv6Addr>::fmt(a, f);
}
Result Debug<IpAddr>::fmt(const IpAddr& a, Formatter& f) { return Display<IpAddr>::fmt(a, f); }
Result Debug<SocketAddrV4>::fmt(const SocketAddrV4& a, Formatter& f) {
  return Display<SocketAddrV4>::fmt(a, f);
}
Result Debug<SocketAddrV6>::fmt(const SocketAddrV6& a, Formatter& f) {
  return Display<SocketAddrV6>::fmt(a, f);
}
Result Debug<SocketAddr>::fmt(const SocketAddr& a, Formatter& f) {
  return Display<SocketAddr>::fmt(a, f);
}

}  // namespace orva::fmt
