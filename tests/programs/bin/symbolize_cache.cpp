// The process-wide resolver cache seen from a fresh process:
//
//   symbolize_cache late DIR      resolve once, then dlopen DIR/libcache1.so
//                                 and resolve in it
//   symbolize_cache early DIR     the same with the dlopen first
//   symbolize_cache lru DIR ORDER dlopen DIR/libcache1..5.so, resolve in the
//                                 libraries named by ORDER (digits), delete
//                                 the five files, then resolve in each again
//
// Each resolution prints "libN NAME" or "libN nothing".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <orva/backtrace/symbolize.hpp>

namespace {

using orva::backtrace::symbolize::ResolvedFrame;

__attribute__((noinline)) int probe_self(int x) { return x * 7 + 1; }

std::string name_at(void* fn) {
  std::string out = "nothing";
  // One byte in: the address a return into the function's first
  // instruction would give.
  orva::backtrace::symbolize::resolve_ip(
      reinterpret_cast<orva::usize>(fn) + 1, [&](const ResolvedFrame& f) {
        if (f.name) out.assign(reinterpret_cast<const char*>(f.name->ptr), f.name->len);
      });
  return out;
}

void* open_lib(const std::string& dir, int n, void** fn) {
  std::string path = dir + "/libcache" + std::to_string(n) + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW);
  if (!h) {
    std::fprintf(stderr, "dlopen %s: %s\n", path.c_str(), dlerror());
    _exit(2);
  }
  *fn = dlsym(h, ("demo_cache_fn" + std::to_string(n)).c_str());
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], dir = argv[2];
  if (mode == "late" || mode == "early") {
    void* fn = nullptr;
    if (mode == "early") open_lib(dir, 1, &fn);
    std::printf("self %s\n", name_at(reinterpret_cast<void*>(&probe_self)).find("probe_self") !=
                                     std::string::npos
                                 ? "probe_self"
                                 : "nothing");
    if (mode == "late") open_lib(dir, 1, &fn);
    std::printf("lib1 %s\n", name_at(fn).c_str());
    return 0;
  }
  if (mode == "lru" && argc == 4) {
    void* fns[6] = {};
    for (int n = 1; n <= 5; ++n) open_lib(dir, n, &fns[n]);
    for (const char* p = argv[3]; *p; ++p) {
      const int n = *p - '0';
      std::printf("lib%d %s\n", n, name_at(fns[n]).c_str());
    }
    for (int n = 1; n <= 5; ++n) unlink((dir + "/libcache" + std::to_string(n) + ".so").c_str());
    std::printf("-- files removed\n");
    for (int n = 1; n <= 5; ++n) std::printf("lib%d %s\n", n, name_at(fns[n]).c_str());
    return 0;
  }
  return 2;
}
