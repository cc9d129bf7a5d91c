// Counts the allocations of C-string construction, the small C-string
// helper and read_to_end, through the program's own allocation entry points
// (the library reaches them through the dynamic symbol table).
//
//   cstring HEX            CString::new_ of the bytes given in hex
//   small N [NULPOS]       run_with_cstr over N bytes 'a' (a NUL at NULPOS)
//   rte DATA CHUNK CAP HINT INTR
//                          read_to_end of DATA bytes from a reader returning
//                          at most CHUNK per call, into a vector reserved to
//                          CAP, with size hint HINT ('-' for none); INTR 1
//                          makes every other call fail with Interrupted
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/ffi/c_str.hpp>
#include <orva/io/read.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/helpers/small_c_string.hpp>
#include <orva/vec.hpp>
#include <zmain.hpp>

static int g_allocs, g_reallocs, g_deallocs;
static std::string g_log;
// IO_ALLOC_FAIL_ABOVE=N: requests above N bytes fail (the allocator returns null).
static orva::usize g_fail_above;

extern "C" {
void* __zelk_alloc(orva::usize size, orva::usize align) {
  if (g_fail_above && size > g_fail_above) {
    g_log += " fail:" + std::to_string(size);
    return nullptr;
  }
  ++g_allocs;
  g_log += " alloc:" + std::to_string(size);
  return __zelkc::__zdl_alloc(size, align);
}
void* __zelk_alloc_zeroed(orva::usize size, orva::usize align) {
  ++g_allocs;
  g_log += " alloc:" + std::to_string(size);
  return __zelkc::__zdl_alloc_zeroed(size, align);
}
void* __zelk_realloc(void* p, orva::usize old, orva::usize align, orva::usize new_size) {
  if (g_fail_above && new_size > g_fail_above) {
    g_log += " fail:" + std::to_string(new_size);
    return nullptr;
  }
  ++g_reallocs;
  g_log += " realloc:" + std::to_string(old) + ">" + std::to_string(new_size);
  return __zelkc::__zdl_realloc(p, old, align, new_size);
}
void __zelk_dealloc(void* p, orva::usize size, orva::usize align) {
  ++g_deallocs;
  // The first byte as it is when the block comes back: C strings zero it.
  g_log += " free:" + std::to_string(size) + "@" + std::to_string(*static_cast<unsigned char*>(p));
  __zelkc::__zdl_dealloc(p, size, align);
}
}

static void reset() {
  g_allocs = g_reallocs = g_deallocs = 0;
  g_log.clear();
}
static void report() { std::printf("heap%s\n", g_log.empty() ? " none" : g_log.c_str()); }

static std::string from_hex(const char* h) {
  std::string out;
  for (; h[0] && h[1]; h += 2)
    out.push_back(static_cast<char>(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
  return out;
}

static int cstring(const char* hex) {
  std::string bytes = from_hex(hex);
  reset();
  {
    auto r = orva::ffi::CString::new_(orva::Bytes(bytes));
    if (r.is_ok()) {
      std::printf("ok strlen=%zu\n", std::strlen(r.value().as_ptr()));
    } else {
      orva::Bytes b = r.error().as_bytes();
      std::printf("nul pos=%zu len=%zu\n", r.error().nul_position(), b.len);
      orva::vec::Vec<orva::u8> v = std::move(r.error()).into_vec();
      std::printf("vec len=%zu cap=%zu\n", v.len(), v.capacity());
    }
  }
  report();
  return 0;
}

static int small(long n, long nulpos) {
  std::string bytes(static_cast<size_t>(n), 'a');
  if (nulpos >= 0) bytes[static_cast<size_t>(nulpos)] = '\0';
  int called = 0;
  reset();
  auto r = orva::sys::helpers::small_c_string::run_with_cstr(
      orva::Bytes(bytes), [&](const orva::ffi::CStr& s) -> orva::io::Result<orva::usize> {
        ++called;
        return std::strlen(s.as_ptr());
      });
  int allocs = g_allocs, frees = g_deallocs;
  if (r.is_ok()) {
    std::printf("ok strlen=%zu called=%d allocs=%d frees=%d\n", r.value(), called, allocs, frees);
  } else {
    const orva::io::StaticMessage* m = r.error().message_record();
    std::printf("err kind=%d msg=%.*s called=%d allocs=%d frees=%d\n",
                static_cast<int>(r.error().kind()), static_cast<int>(m->message.len),
                m->message.ptr, called, allocs, frees);
  }
  return 0;
}

namespace {
struct Scripted {
  size_t remaining;
  size_t chunk;
  orva::Option<orva::usize> hint;
  bool interrupt;
  bool toggle = false;
  std::string calls;
  unsigned char next = 0;

  orva::io::Result<orva::usize> read(orva::MutBytes b) {
    if (interrupt && (toggle = !toggle)) {
      calls += " " + std::to_string(b.len) + ":EINTR";
      return orva::Err{orva::io::Error::from_kind(orva::io::ErrorKind::Interrupted)};
    }
    size_t n = b.len < chunk ? b.len : chunk;
    if (n > remaining) n = remaining;
    for (size_t i = 0; i < n; ++i) b.ptr[i] = next++;
    remaining -= n;
    calls += " " + std::to_string(b.len) + ":" + std::to_string(n);
    return n;
  }
  orva::Option<orva::usize> size_hint() { return hint; }
};
}  // namespace

static int rte(size_t data, size_t chunk, size_t cap, const char* hint, int intr) {
  Scripted r{data, chunk, orva::None, intr != 0};
  if (std::strcmp(hint, "-") != 0)
    r.hint = static_cast<orva::usize>(std::strtoull(hint, nullptr, 10));
  orva::vec::Vec<orva::u8> v = orva::vec::Vec<orva::u8>::with_capacity(cap);
  reset();
  auto res = orva::io::as_dyn_read(r).read_to_end(v);
  std::string log = g_log;
  bool intact = true;
  for (size_t i = 0; i < v.len(); ++i) intact &= v[i] == static_cast<unsigned char>(i);
  std::printf("reads%s\n", r.calls.c_str());
  std::printf("heap%s\n", log.empty() ? " none" : log.c_str());
  if (res.is_ok())
    std::printf("result=%zu", res.value());
  else
    std::printf("result=err kind=%d", static_cast<int>(res.error().kind()));
  std::printf(" len=%zu cap=%zu intact=%d\n", v.len(), v.capacity(), intact ? 1 : 0);
  return 0;
}

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  auto arg = [](int i) {
    return i < ARG_COUNT ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
  };
  std::string mode = arg(1);
  if (const char* f = std::getenv("IO_ALLOC_FAIL_ABOVE"))
    g_fail_above = std::strtoull(f, nullptr, 10);
  if (mode == "cstring") return cstring(arg(2));
  if (mode == "small") return small(std::atol(arg(2)), ARG_COUNT > 3 ? std::atol(arg(3)) : -1);
  if (mode == "rte")
    return rte(std::strtoull(arg(2), nullptr, 10), std::strtoull(arg(3), nullptr, 10),
               std::strtoull(arg(4), nullptr, 10), arg(5), std::atoi(arg(6)));
  return 2;
}

ZELK_MAIN()
