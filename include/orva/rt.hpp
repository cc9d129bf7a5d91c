// The runtime entry: what a program's generated `main` calls.
#pragma once

#include <atomic>

#include <orva/config.hpp>

namespace orva::rt {

// A reference to the program's main callable: {object, table}. The table
// starts with destructor, size and alignment, then the one operation.
struct MainFnVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  i32 (*call)(const void*);
};
struct MainFn {
  const void* data;
  const MainFnVTable* vtable;
};
static_assert(sizeof(MainFn) == 16 && offsetof(MainFnVTable, call) == 24);

// The build's SIGPIPE choice, the runtime entry's last argument.
enum class SigpipeChoice : u8 { RuntimeDefault = 0, Inherit = 1, Ignore = 2, DefaultAction = 3 };

// Prepares the process, runs main under a panic catch, cleans up, claims the
// exit and returns main's result sign-extended (101 after a panic).
ORVA_EXPORT isize lang_start_internal(MainFn main, isize argc, const u8* const* argv, u8 sigpipe);

// Runs the runtime cleanup once per process; later calls return at once.
ORVA_EXPORT void cleanup();

// Thread identity of the thread that ran the runtime entry; 0 = unknown.
ORVA_EXPORT extern u64 MAIN_THREAD_ID;
// True when the SIGPIPE choice was anything but RuntimeDefault.
ORVA_EXPORT extern bool SIGPIPE_POLICY_SET;

// C++ convenience: a table for any callable type, so a program written in C++
// can hand a lambda to the runtime entry as compiled code hands its closure.
template <typename F>
struct MainFnTable {
  static i32 call(const void* f) { return (*static_cast<const F*>(f))(); }
  static void drop(void* f) { static_cast<F*>(f)->~F(); }
  static constexpr MainFnVTable table{&drop, sizeof(F), alignof(F), &call};
};
template <typename F>
MainFn main_fn(const F& f) {
  return MainFn{&f, &MainFnTable<F>::table};
}

}  // namespace orva::rt

namespace __zelkc {
// Called by generated code that must abort; never returns.
extern "C" ORVA_EXPORT ORVA_NORETURN void __zelk_abort();
}  // namespace __zelkc
