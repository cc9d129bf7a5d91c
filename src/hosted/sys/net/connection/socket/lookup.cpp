/*
 * Resolves host names to socket addresses and decodes raw address storage. lookup_host runs
 * getaddrinfo on a NUL-terminated form of the name and hands the result list, with the wanted
 * port, to a LookupHost, whose next() decodes one entry per call. A failure is turned into an
 * Error before the resolver may be reinitialised, because that step can change errno.
 */
#include <netdb.h>
#include <resolv.h>
#include <sys/socket.h>

#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/sys/helpers/small_c_string.hpp>
#include <orva/sys/net/connection/socket.hpp>
#include <orva/sys/process/unix/unix.hpp>

namespace orva::sys::net::connection::socket {

using orva::io::Error;

// Picks the decoder by ss_family. A length too short for an IP family is a broken precondition and
// panics, while any other family, including a preset 0, is an ordinary error.
orva::io::Result<SocketAddr> socket_addr_from_c(const SockaddrStorage& storage, usize len) {
  switch (storage.ss_family) {
    case AF_INET_: {
      if (!(len >= sizeof(SockaddrIn)))
        panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in>()", ORVA_LOCATION());
      SockaddrIn s;
      __builtin_memcpy(&s, &storage, sizeof s);
      return SocketAddr(socket_addr_v4_from_c(s));
    }
    case AF_INET6_: {
      if (!(len >= sizeof(SockaddrIn6)))
        panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in6>()", ORVA_LOCATION());
      SockaddrIn6 s;
      __builtin_memcpy(&s, &storage, sizeof s);
      return SocketAddr(socket_addr_v6_from_c(s));
    }
    default:
      return Err{Error::from_static_message(orva::io::messages::INVALID_ARGUMENT)};
  }
}

Option<SocketAddr> LookupHost::next() {
  while (cur_ != nullptr) {
    const addrinfo* ai = static_cast<const addrinfo*>(cur_);
    // Advancing before the checks lets a skipped entry use continue without being visited again.
    cur_ = ai->ai_next;
    if (ai->ai_addr == nullptr) continue;
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(SockaddrIn)) {
      SockaddrIn s;
      __builtin_memcpy(&s, ai->ai_addr, sizeof s);
      SocketAddrV4 a = socket_addr_v4_from_c(s);
      // getaddrinfo was given no service name, so its entries carry port 0.
      a.set_port(port_);
      return SocketAddr(a);
    }
    if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(SockaddrIn6)) {
      SockaddrIn6 s;
      __builtin_memcpy(&s, ai->ai_addr, sizeof s);
      SocketAddrV6 a = socket_addr_v6_from_c(s);
      a.set_port(port_);
      return SocketAddr(a);
    }
  }
  return None;
}

void LookupHost::free_list(void* list) { ::freeaddrinfo(static_cast<addrinfo*>(list)); }

namespace {

// C libraries before 2.26 read /etc/resolv.conf once per process, so a
// failure caused by a since-repaired configuration would repeat forever
// unless the resolver is reinitialised.
void reinit_resolver_if_stale() {
  auto v = pal::unix::conf::glibc_version();
  // Version 2.25 reinitialises, 2.26 and 3.0 do not, and an unknown version is left alone.
  if (v.is_some() && (v->major < 2 || (v->major == 2 && v->minor < 26))) ::res_init();
}

Error lookup_error(int code) {
  // EAI_SYSTEM means the cause is in errno, so this must run straight after getaddrinfo.
  if (code == EAI_SYSTEM) return Error::last_os_error();
  string::String text = string::String::from("failed to lookup address information: ");
  const char* detail = ::gai_strerror(code);
  if (detail != nullptr) {
    usize n = __builtin_strlen(detail);
    // The message may be localised, so bytes that are not UTF-8 are replaced rather than rejected.
    text.push_str(
        string::String::from_cow(string::String::from_utf8_lossy(Bytes(detail, n))).as_str());
  }
  return Error::new_(orva::io::ErrorKind::Uncategorized, text.as_str());
}

}  // namespace

orva::io::Result<LookupHost> lookup_host(Str host, u16 port) {
  return helpers::small_c_string::run_with_cstr(
      host.bytes(), [&](const ffi::CStr& c) -> orva::io::Result<LookupHost> {
        addrinfo hints{};
        // Without a socket type, each address would come back once per type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        int rc = ::getaddrinfo(c.as_ptr(), nullptr, &hints, &res);
        if (rc != 0) {
          // errno must be taken before res_init can touch it.
          Error e = lookup_error(rc);
          reinit_resolver_if_stale();
          return Err{static_cast<Error&&>(e)};
        }
        return LookupHost(res, port);
      });
}

}  // namespace orva::sys::net::connection::socket
