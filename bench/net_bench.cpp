// Address parsing and printing against glibc's inet_pton / inet_ntop, over
// a fixed mix of typical texts (and the addresses they denote).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>

namespace {

using orva::net::Ipv4Addr;
using orva::net::Ipv6Addr;

// The list is a function-local static, built on the first call and then returned by reference. The
// parse benchmarks fetch it before their timed loop, so building the strings is not measured. Each
// text has to be a valid address, because v4_values unwraps every parse result with value().
const std::vector<std::string>& v4_texts() {
  static const std::vector<std::string> t = {"192.168.0.1",     "10.0.0.254",  "8.8.8.8",
                                             "255.255.255.255", "127.0.0.1",   "172.16.254.3",
                                             "0.0.0.0",         "203.0.113.77"};
  return t;
}
const std::vector<std::string>& v6_texts() {
  // The mix covers a leading, inner and absent "::", a full form with leading zeros, and a dotted
  // IPv4 tail, so different paths of an IPv6 parser are taken.
  static const std::vector<std::string> t = {
      "::1",
      "fe80::1ff:fe23:4567:890a",
      "2001:db8::ff00:42:8329",
      "2001:0db8:85a3:0000:0000:8a2e:0370:7334",
      "::ffff:192.0.2.128",
      "ff02::1",
      "2606:4700:4700::1111",
      "1:2:3:4:5:6:7:8",
  };
  return t;
}

// A sink that copies into a fixed array, as the peer writes into one.
struct ArraySink {
  // Writes are not checked against this size, so the text written since the last reset must fit in
  // 64 bytes. The longest textual IPv6 address has 45 characters.
  char buf[64];
  size_t len = 0;
  // Appends at len, so an address that arrives in several pieces ends up contiguous. No
  // terminating NUL is added; len alone marks the end.
  orva::fmt::Result write_str(orva::Str s) {
    std::memcpy(buf + len, s.ptr, s.len);
    len += s.len;
    return orva::fmt::RESULT_OK;
  }
};

template <typename T>
size_t show(const T& a, ArraySink& sink) {
  // The sink is reused for every address, so it must be rewound first. Without this, the first six
  // IPv4 texts would fill exactly 64 bytes (11+10+7+15+9+12) and the seventh would run past the
  // array.
  sink.len = 0;
  orva::fmt::Formatter f(orva::fmt::Write::of(sink));
  (void)orva::fmt::Display<T>::fmt(a, f);
  return sink.len;
}

void ParseIpv4_orva(benchmark::State& st) {
  const auto& ts = v4_texts();
  for (auto _ : st)
    for (const auto& s : ts) {
      auto r = Ipv4Addr::from_str(orva::Str(s.data(), s.size()));
      benchmark::DoNotOptimize(r);
    }
}
void ParseIpv4_peer(benchmark::State& st) {
  const auto& ts = v4_texts();
  for (auto _ : st)
    for (const auto& s : ts) {
      unsigned char o[4];
      // inet_pton takes no length and needs a NUL-terminated string, hence c_str() here against
      // pointer and size on the orva side.
      int r = inet_pton(AF_INET, s.c_str(), o);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(o);
    }
}

void ParseIpv6_orva(benchmark::State& st) {
  const auto& ts = v6_texts();
  for (auto _ : st)
    for (const auto& s : ts) {
      auto r = Ipv6Addr::from_str(orva::Str(s.data(), s.size()));
      benchmark::DoNotOptimize(r);
    }
}
void ParseIpv6_peer(benchmark::State& st) {
  const auto& ts = v6_texts();
  for (auto _ : st)
    for (const auto& s : ts) {
      unsigned char o[16];
      int r = inet_pton(AF_INET6, s.c_str(), o);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(o);
    }
}

// Parsing happens here, before the timed loop, so the print benchmarks measure formatting only.
std::vector<Ipv4Addr> v4_values() {
  std::vector<Ipv4Addr> v;
  for (const auto& s : v4_texts())
    v.push_back(Ipv4Addr::from_str(orva::Str(s.data(), s.size())).value());
  return v;
}
std::vector<Ipv6Addr> v6_values() {
  std::vector<Ipv6Addr> v;
  for (const auto& s : v6_texts())
    v.push_back(Ipv6Addr::from_str(orva::Str(s.data(), s.size())).value());
  return v;
}

void PrintIpv4_orva(benchmark::State& st) {
  const auto vs = v4_values();
  ArraySink sink;
  for (auto _ : st)
    for (const auto& a : vs) {
      benchmark::DoNotOptimize(show(a, sink));
      // Keeping the returned length alive is not enough; the buffer is passed too so that the
      // stored characters count as used.
      benchmark::DoNotOptimize(sink.buf);
    }
}
void PrintIpv4_peer(benchmark::State& st) {
  const auto vs = v4_values();
  char buf[INET_ADDRSTRLEN];
  for (auto _ : st)
    for (const auto& a : vs) {
      // inet_ntop reads raw address bytes, so octets() runs inside the timed loop and is part of
      // the peer's cost.
      auto o = a.octets();
      benchmark::DoNotOptimize(inet_ntop(AF_INET, o.v, buf, sizeof buf));
      benchmark::DoNotOptimize(buf);
    }
}

void PrintIpv6_orva(benchmark::State& st) {
  const auto vs = v6_values();
  ArraySink sink;
  for (auto _ : st)
    for (const auto& a : vs) {
      benchmark::DoNotOptimize(show(a, sink));
      benchmark::DoNotOptimize(sink.buf);
    }
}
void PrintIpv6_peer(benchmark::State& st) {
  const auto vs = v6_values();
  char buf[INET6_ADDRSTRLEN];
  for (auto _ : st)
    for (const auto& a : vs) {
      auto o = a.octets();
      benchmark::DoNotOptimize(inet_ntop(AF_INET6, o.v, buf, sizeof buf));
      benchmark::DoNotOptimize(buf);
    }
}

}  // namespace

BENCHMARK(ParseIpv4_orva)->Name("NetParseIpv4/orva");
BENCHMARK(ParseIpv4_peer)->Name("NetParseIpv4/peer");
BENCHMARK(ParseIpv6_orva)->Name("NetParseIpv6/orva");
BENCHMARK(ParseIpv6_peer)->Name("NetParseIpv6/peer");
BENCHMARK(PrintIpv4_orva)->Name("NetPrintIpv4/orva");
BENCHMARK(PrintIpv4_peer)->Name("NetPrintIpv4/peer");
BENCHMARK(PrintIpv6_orva)->Name("NetPrintIpv6/orva");
BENCHMARK(PrintIpv6_peer)->Name("NetPrintIpv6/peer");
