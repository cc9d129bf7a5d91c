// getrandom with every fallback. Three relaxed flags record what the
// process has learned (the call is blocked, GRND_INSECURE is unknown to the
// kernel, the entropy pool is ready); they only ever move from their start
// values, so racing threads at worst discover the same thing twice.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <orva/fmt/num.hpp>
#include <orva/io/read.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/random.hpp>
#include <orva/sync/once_lock.hpp>
#include <orva/sys/fs/unix.hpp>
#include <orva/sys/random/linux.hpp>

#pragma weak getrandom

namespace orva::sys::random::linux {

static_assert(GRND_NONBLOCK == GRND_NONBLOCK_ && GRND_INSECURE == GRND_INSECURE_);

namespace {

using orva::io::Error;

std::atomic<bool> GETRANDOM_USABLE{true};
std::atomic<bool> GRND_INSECURE_USABLE{true};
std::atomic<bool> RANDOM_DEVICE_READY{false};
// Opened on first use and never closed, not even by static destruction at
// exit: a thread still drawing bytes then must not read a closed (or
// reused) descriptor.
union NeverDestroyed {
  orva::sync::once_lock::OnceLock<fs::unix::File> cell;
  constexpr NeverDestroyed() : cell() {}
  ~NeverDestroyed() {}
};
NeverDestroyed URANDOM_SLOT;
auto& URANDOM = URANDOM_SLOT.cell;

constexpr long SYS_GETRANDOM = 318;

ssize_t call_getrandom(u8* p, usize n, unsigned flags) {
  ssize_t (*libc_getrandom)(void*, size_t, unsigned) = &::getrandom;
  if (libc_getrandom != nullptr) return libc_getrandom(p, n, flags);
  return ::syscall(SYS_GETRANDOM, p, n, flags);
}

[[noreturn]] void failed() { panicking::panic("failed to generate random data", ORVA_LOCATION()); }

// The kernel call; false when the device files must fill the rest
// (`filled` says how much the call managed).
bool fill_with_call(MutBytes buf, bool insecure, usize& filled) {
  while (filled < buf.len) {
    unsigned flags = 0;
    if (insecure)
      flags =
          GRND_INSECURE_USABLE.load(std::memory_order_relaxed) ? GRND_INSECURE_ : GRND_NONBLOCK_;
    ssize_t r = call_getrandom(buf.ptr + filled, buf.len - filled, flags);
    if (r >= 0) {
      filled += static_cast<usize>(r);
      continue;
    }
    int e = errno;
    if (e == EINTR) continue;
    if (e == EPERM || e == ENOSYS) {
      GETRANDOM_USABLE.store(false, std::memory_order_relaxed);
      return false;
    }
    // The pool is not initialised yet: hash keys need not wait for it.
    if (e == EAGAIN && flags == GRND_NONBLOCK_) return false;
    // A kernel older than GRND_INSECURE: ask without it from now on.
    if (e == EINVAL && flags == GRND_INSECURE_) {
      GRND_INSECURE_USABLE.store(false, std::memory_order_relaxed);
      continue;
    }
    failed();
  }
  return true;
}

fs::unix::OpenOptions read_only() {
  fs::unix::OpenOptions o;
  o.read(true);
  return o;
}

// Blocks until the kernel's pool is initialised, which /dev/random tells by
// becoming readable. Once known, never asked again.
void wait_for_random_device() {
  if (RANDOM_DEVICE_READY.load(std::memory_order_relaxed)) return;
  auto f =
      fs::unix::File::open(orva::path::Path::from_bytes(Bytes("/dev/random", 11)), read_only());
  if (f.is_err()) {
    Error e = f.take_error();
    orva::result::unwrap_failed("failed to open /dev/random", fmt::DynDebug::of(e),
                                ORVA_LOCATION());
  }
  struct pollfd pfd = {f.value().as_raw_fd(), POLLIN, 0};
  while (!RANDOM_DEVICE_READY.load(std::memory_order_relaxed)) {
    int r = ::poll(&pfd, 1, -1);
    if (r == -1 && errno == EINTR) continue;
    if (r != 1) panicking::panic("poll(\"/dev/random\") failed", ORVA_LOCATION());
    short got = pfd.revents, want = POLLIN;
    if (got != want)
      panicking::assert_failed(panicking::AssertKind::Eq, got, want, None, ORVA_LOCATION());
    RANDOM_DEVICE_READY.store(true, std::memory_order_relaxed);
  }
}

void fill_from_device(MutBytes rest) {
  auto dev = URANDOM.get_or_try_init([] {
    return fs::unix::File::open(orva::path::Path::from_bytes(Bytes("/dev/urandom", 12)),
                                read_only());
  });
  if (dev.is_err()) {
    Error e = dev.take_error();
    orva::result::unwrap_failed("failed to generate random data", fmt::DynDebug::of(e),
                                ORVA_LOCATION());
  }
  auto r = orva::io::as_dyn_read(*dev.value()).read_exact(rest);
  if (r.is_err()) {
    Error e = r.take_error();
    orva::result::unwrap_failed("failed to generate random data", fmt::DynDebug::of(e),
                                ORVA_LOCATION());
  }
}

}  // namespace

void getrandom(MutBytes buf, bool insecure) {
  if (buf.len == 0) return;
  usize filled = 0;
  if (GETRANDOM_USABLE.load(std::memory_order_relaxed) && fill_with_call(buf, insecure, filled))
    return;
  // What the call already wrote stays; the device fills the rest.
  if (!insecure) wait_for_random_device();
  fill_from_device(MutBytes(buf.ptr + filled, buf.len - filled));
}

}  // namespace orva::sys::random::linux

namespace orva::sys::random {

RandomKeys hashmap_random_keys() {
  u8 bytes[16];
  linux::getrandom(MutBytes(bytes, 16), true);
  RandomKeys k;
  __builtin_memcpy(&k.k0, bytes, 8);
  __builtin_memcpy(&k.k1, bytes + 8, 8);
  return k;
}

}  // namespace orva::sys::random

namespace orva::random {

void DefaultRandomSource::fill_bytes(MutBytes buf) { sys::random::linux::getrandom(buf, false); }

}  // namespace orva::random
