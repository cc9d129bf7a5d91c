/* Socket and resolver faults for the LD_PRELOAD interposer (see fault.c),
 * read once at load:
 *
 *   ORVA_FAULT_SOCK_TRACE=1        one line on descriptor 2 for each call:
 *                                  "socket DOMAIN TYPE", "socketpair DOMAIN TYPE",
 *                                  "setsockopt LEVEL NAME VALUE" (VALUE is the
 *                                  integer for 4-byte options, "A,B" for two
 *                                  integers of 8-byte ones, "S.U" for a
 *                                  16-byte timeval, else "len=N"),
 *                                  "listen BACKLOG", "accept4 FLAGS",
 *                                  "connect LEN", "send LEN FLAGS",
 *                                  "sendto LEN FLAGS", "recv LEN FLAGS",
 *                                  "recvfrom LEN FLAGS", "sendmsg FLAGS",
 *                                  "recvmsg FLAGS", "ioctl-fionbio VALUE",
 *                                  "getaddrinfo NAME", "gethostname SIZE"
 *   ORVA_FAULT_GAI=CODE[:ERRNO]    getaddrinfo() returns CODE without a
 *                                  lookup, errno set to ERRNO first
 *   ORVA_FAULT_CONNECT_EINTR=1     the first connect() is made for real and
 *                                  then reported as failing with EINTR
 *   ORVA_FAULT_SO_ERROR_ZERO=1     getsockopt(SO_ERROR) reports no error
 *   ORVA_FAULT_HOSTNAME=ERRNO:N    the first N gethostname() calls fail with
 *                                  ERRNO
 *   ORVA_FAULT_LIBC_VERSION=TEXT   gnu_get_libc_version() returns TEXT
 *   ORVA_FAULT_RES_INIT_ERRNO=N    res_init() (traced as "res_init") leaves
 *                                  errno at N, so a caller that reads errno
 *                                  only after it sees N
 */
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

static int sock_trace, gai_fault, gai_code, gai_errno, connect_eintr, so_error_zero;
static int hostname_errno, hostname_fails, res_init_errno;
static const char* libc_version;

__attribute__((constructor)) static void net_fault_init(void) {
  const char* v = getenv("ORVA_FAULT_SOCK_TRACE");
  sock_trace = v && *v == '1';
  v = getenv("ORVA_FAULT_GAI");
  if (v && *v) {
    gai_fault = 1;
    gai_code = atoi(v);
    const char* c = strchr(v, ':');
    if (c) gai_errno = atoi(c + 1);
  }
  v = getenv("ORVA_FAULT_CONNECT_EINTR");
  connect_eintr = v && *v == '1';
  v = getenv("ORVA_FAULT_SO_ERROR_ZERO");
  so_error_zero = v && *v == '1';
  v = getenv("ORVA_FAULT_HOSTNAME");
  if (v && *v) {
    hostname_errno = atoi(v);
    const char* c = strchr(v, ':');
    hostname_fails = c ? atoi(c + 1) : 1;
  }
  v = getenv("ORVA_FAULT_LIBC_VERSION");
  if (v && *v) libc_version = v;
  v = getenv("ORVA_FAULT_RES_INIT_ERRNO");
  if (v && *v) res_init_errno = atoi(v);
}

__attribute__((format(printf, 1, 2))) static void say(const char* fmt, ...) {
  if (!sock_trace) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
  buf[n++] = '\n';
  int saved = errno;
  syscall(SYS_write, 2, buf, (size_t)n);
  errno = saved;
}

static long ret(long r) {
  if (r < 0) return errno = (int)-r, -1;
  return r;
}

static long raw(long nr, long a, long b, long c, long d, long e, long f) {
  long r;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(r)
                   : "a"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return r;
}

int socket(int domain, int type, int proto) {
  say("socket %d %d", domain, type);
  return (int)ret(raw(SYS_socket, domain, type, proto, 0, 0, 0));
}

int socketpair(int domain, int type, int proto, int sv[2]) {
  say("socketpair %d %d", domain, type);
  return (int)ret(raw(SYS_socketpair, domain, type, proto, (long)sv, 0, 0));
}

int setsockopt(int fd, int level, int name, const void* val, socklen_t len) {
  if (len == 4)
    say("setsockopt %d %d %d", level, name, *(const int*)val);
  else if (len == 8)
    say("setsockopt %d %d %d,%d", level, name, ((const int*)val)[0], ((const int*)val)[1]);
  else if (len == 16)
    say("setsockopt %d %d %lld.%lld", level, name, ((const long long*)val)[0],
        ((const long long*)val)[1]);
  else
    say("setsockopt %d %d len=%u", level, name, (unsigned)len);
  return (int)ret(raw(SYS_setsockopt, fd, level, name, (long)val, len, 0));
}

int getsockopt(int fd, int level, int name, void* val, socklen_t* len) {
  long r = ret(raw(SYS_getsockopt, fd, level, name, (long)val, (long)len, 0));
  if (r == 0 && so_error_zero && level == SOL_SOCKET && name == SO_ERROR) *(int*)val = 0;
  return (int)r;
}

int listen(int fd, int backlog) {
  say("listen %d", backlog);
  return (int)ret(raw(SYS_listen, fd, backlog, 0, 0, 0, 0));
}

int accept4(int fd, struct sockaddr* addr, socklen_t* len, int flags) {
  say("accept4 %d", flags);
  return (int)ret(raw(SYS_accept4, fd, (long)addr, (long)len, flags, 0, 0));
}

int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  say("connect %u", (unsigned)len);
  long r = ret(raw(SYS_connect, fd, (long)addr, len, 0, 0, 0));
  if (connect_eintr) {
    connect_eintr = 0;
    if (r == 0) return errno = EINTR, -1;
  }
  return (int)r;
}

ssize_t send(int fd, const void* buf, size_t n, int flags) {
  say("send %zu %d", n, flags);
  return ret(raw(SYS_sendto, fd, (long)buf, (long)n, flags, 0, 0));
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* a,
               socklen_t alen) {
  say("sendto %zu %d", n, flags);
  return ret(raw(SYS_sendto, fd, (long)buf, (long)n, flags, (long)a, alen));
}

ssize_t recv(int fd, void* buf, size_t n, int flags) {
  say("recv %zu %d", n, flags);
  return ret(raw(SYS_recvfrom, fd, (long)buf, (long)n, flags, 0, 0));
}

ssize_t recvfrom(int fd, void* buf, size_t n, int flags, struct sockaddr* a, socklen_t* alen) {
  say("recvfrom %zu %d", n, flags);
  return ret(raw(SYS_recvfrom, fd, (long)buf, (long)n, flags, (long)a, (long)alen));
}

ssize_t sendmsg(int fd, const struct msghdr* m, int flags) {
  say("sendmsg %d", flags);
  return ret(raw(SYS_sendmsg, fd, (long)m, flags, 0, 0, 0));
}

ssize_t recvmsg(int fd, struct msghdr* m, int flags) {
  say("recvmsg %d", flags);
  return ret(raw(SYS_recvmsg, fd, (long)m, flags, 0, 0, 0));
}

int ioctl(int fd, unsigned long req, ...) {
  va_list ap;
  va_start(ap, req);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (req == FIONBIO) say("ioctl-fionbio %d", *(int*)arg);
  return (int)ret(raw(SYS_ioctl, fd, (long)req, (long)arg, 0, 0, 0));
}

typedef int (*gai_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** res) {
  say("getaddrinfo %s", node ? node : "(null)");
  if (gai_fault) return errno = gai_errno, gai_code;
  static gai_fn real;
  if (!real) real = (gai_fn)dlsym(RTLD_NEXT, "getaddrinfo");
  return real(node, service, hints, res);
}

typedef int (*ghn_fn)(char*, size_t);

int gethostname(char* name, size_t len) {
  say("gethostname %zu", len);
  if (hostname_fails > 0) {
    --hostname_fails;
    return errno = hostname_errno, -1;
  }
  static ghn_fn real;
  if (!real) real = (ghn_fn)dlsym(RTLD_NEXT, "gethostname");
  return real(name, len);
}

typedef const char* (*version_fn)(void);

const char* gnu_get_libc_version(void) {
  if (libc_version) return libc_version;
  static version_fn real;
  if (!real) real = (version_fn)dlsym(RTLD_NEXT, "gnu_get_libc_version");
  return real();
}

typedef int (*res_init_fn)(void);

/* <resolv.h> maps res_init to this name. */
int __res_init(void) {
  say("res_init");
  static res_init_fn real;
  if (!real) real = (res_init_fn)dlsym(RTLD_NEXT, "__res_init");
  int r = real();
  if (res_init_errno) errno = res_init_errno;
  return r;
}
