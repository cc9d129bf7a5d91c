// Capturing a backtrace of a 32-frame stack (no symbol lookup). Two peers:
// the system unwinder's _Unwind_Backtrace called directly, recording the
// same three words per frame into a reused array, and glibc's backtrace(),
// which records instruction pointers only.
#include <benchmark/benchmark.h>

#include <execinfo.h>
#include <unwind.h>

#include <orva/backtrace.hpp>

namespace {

constexpr int kDepth = 32;

// Calls `f` with `depth` frames of its own below the caller.
template <typename F>
[[gnu::noinline]] void nest(int depth, F& f) {
  if (depth <= 1) {
    f();
  } else {
    nest(depth - 1, f);
  }
  asm volatile("" ::: "memory");
}

// Frames already on the stack when a benchmark body runs.
int base_depth() {
  int n = 0;
  _Unwind_Backtrace(
      [](_Unwind_Context*, void* p) {
        ++*static_cast<int*>(p);
        return _URC_NO_REASON;
      },
      &n);
  return n;
}

struct Rec {
  void* ip;
  void* sp;
  void* sym;
};
struct Direct {
  Rec frames[256];
  int n;
};

_Unwind_Reason_Code record(_Unwind_Context* ctx, void* p) {
  auto* d = static_cast<Direct*>(p);
  if (d->n == 256) return _URC_END_OF_STACK;
  void* ip = reinterpret_cast<void*>(_Unwind_GetIP(ctx));
  d->frames[d->n++] =
      Rec{ip, reinterpret_cast<void*>(_Unwind_GetCFA(ctx)), _Unwind_FindEnclosingFunction(ip)};
  return _URC_NO_REASON;
}

template <typename F>
void run_at_depth(benchmark::State& st, F body) {
  int own = kDepth - base_depth();
  if (own < 1) own = 1;
  auto call = [&] { body(); };
  for (auto _ : st) nest(own, call);
}

void Capture32_orva(benchmark::State& st) {
  run_at_depth(st, [] {
    orva::backtrace::Backtrace bt = orva::backtrace::Backtrace::force_capture();
    benchmark::DoNotOptimize(&bt);
  });
}

void Capture32_unwind(benchmark::State& st) {
  static Direct d;
  run_at_depth(st, [] {
    d.n = 0;
    _Unwind_Backtrace(&record, &d);
    benchmark::DoNotOptimize(d.n);
  });
}

void Capture32_glibc(benchmark::State& st) {
  static void* ips[256];
  run_at_depth(st, [] {
    int n = ::backtrace(ips, 256);
    benchmark::DoNotOptimize(n);
  });
}

}  // namespace

BENCHMARK(Capture32_orva)->Name("Capture32Unwind/orva");
BENCHMARK(Capture32_unwind)->Name("Capture32Unwind/peer");
BENCHMARK(Capture32_orva)->Name("Capture32Glibc/orva");
BENCHMARK(Capture32_glibc)->Name("Capture32Glibc/peer");
