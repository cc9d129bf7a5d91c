// The panic report in whole processes, chosen by the first argument; the
// harness compares the exit status and standard error exactly.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/raw_vec.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/thread.hpp>
#include <zmain.hpp>

using namespace orva;

// A value whose formatting function panics.
struct Bad {};
// The panic starts inside the formatting call itself, so whatever is printing a Bad is unwound
// halfway through its arguments.
template <>
struct orva::fmt::Display<Bad> {
  static Result fmt(const Bad&, Formatter&) {
    panicking::panic("formatting failed", panic::Location{Str("src/fmt.zk"), 1, 1});
  }
};

extern "C" void zelk_frame_with_cleanup(void (*f)(void*), void* d);

namespace {

constexpr panic::Location MAIN_LOC{Str("src/main.zk"), 2, 5};
constexpr panic::Location HOOK_LOC{Str("src/hook.zk"), 10, 1};

// Writes straight to descriptor 2 with no buffer of its own, so these lines keep their order among
// other direct writes. A short or failed write is ignored.
void say(const char* s) { (void)!write(2, s, std::strlen(s)); }

// Runs f and swallows its panic, so a scenario can go on afterwards. The payload is not freed by
// itself: it must be destroyed by hand on the error path.
template <typename F>
void caught(F f) {
  auto r = panic::catch_unwind(f);
  if (r.is_err()) r.error().destroy();
}

// The new thread gets a pointer to the parameter f on this stack frame. Joining before returning
// keeps that pointer valid and lets callers rely on the thread's output being complete.
template <typename F>
void in_thread(F f) {
  pthread_t t;
  pthread_create(
      &t, nullptr,
      [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
      },
      &f);
  pthread_join(t, nullptr);
}

// Copies the text without its terminating NUL: capacity and length are both n, so "worker" takes 6
// bytes. The buffer then belongs to the returned value.
thread::thread::OwnedBytes owned(const char* s) {
  usize n = std::strlen(s);
  auto buf = raw_vec::RawVecInner::with_capacity(n, {1, 1});
  std::memcpy(buf.ptr, s, n);
  return thread::thread::OwnedBytes{buf, n};
}

// The width pads 42 to five columns, so the message reads "answer is", one space, then three
// spaces of padding and 42.
void panic_formatted() {
  panicking::panic_fmt(fmt::format_args<"{} is {:>5}">(Str("answer"), 42), MAIN_LOC);
}

// Waits until thread `tid` of this process sleeps in the kernel.
void wait_until_sleeping(long tid) {
  for (;;) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or ')', so the search
    // runs from the end. The state letter is two characters past the last ')'. An unreadable file
    // gives an empty string, which just leads to another try.
    auto p = stat.rfind(')');
    if (p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'S') return;
    sched_yield();
  }
}

// A hook that reports both its calls and its destruction. Moving it hands over the armed flag, so
// the temporaries left behind stay silent and one "dropped" line appears per hook, not per object.
struct NoisyHook {
  const char* name;
  bool armed = true;
  NoisyHook(const char* n) : name(n) {}
  NoisyHook(NoisyHook&& o) noexcept : name(o.name), armed(o.armed) { o.armed = false; }
  ~NoisyHook() {
    if (armed) {
      say(name);
      say(" dropped\n");
    }
  }
  void operator()(const panic::PanicHookInfo& info) const {
    say(name);
    say(" saw: ");
    Str m = panicking::payload_as_str(info.payload);
    (void)!write(2, m.ptr, m.len);
    say("\n");
  }
};

// Handshake for hook_replaced_while_running: 0 at the start, 1 once the slow hook is running, 2
// when it may finish.
std::atomic<int> stage{0};
void (*cleanup_action)() = nullptr;

}  // namespace

// The action is null except in set_hook_while_panicking, so the check is needed before the call.
extern "C" void report_cleanup() {
  say("cleanup runs\n");
  if (cleanup_action) cleanup_action();
}

// The modes are tested in turn. Scenarios that end in an uncaught panic do not return from their
// branch; the others return 0.
static i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  const char* mode = ARG_COUNT > 1 ? reinterpret_cast<const char*>(ARG_VALUES[1]) : "";
  auto is = [&](const char* m) { return std::strcmp(mode, m) == 0; };

  if (is("plain")) panicking::panic("boom", MAIN_LOC);
  if (is("formatted")) panic_formatted();
  if (is("twice")) {
    caught([] { panicking::panic("first", MAIN_LOC); });
    caught([] { panic_formatted(); });
    panicking::panic("third", MAIN_LOC);
  }
  if (is("long")) {
    std::string big(600, 'x');
    panicking::panic_fmt(fmt::format_args<"{}">(Str(big)), MAIN_LOC);
  }
  if (is("unnamed_thread")) {
    in_thread([] {
      std::printf("tid=%ld\n", static_cast<long>(syscall(SYS_gettid)));
      std::fflush(stdout);
      caught([] { panic_formatted(); });
    });
    return 0;
  }
  if (is("named_thread")) {
    in_thread([] {
      // The name has to be attached before the panic, since the report is made while the panic
      // starts.
      thread::current::set_current(
          thread::thread::Thread::new_(thread::id::ThreadId::new_(), owned("worker")));
      caught([] { panicking::panic("in the worker", MAIN_LOC); });
    });
    return 0;
  }
  if (is("nested_static") || is("nested_formatted")) {
    // Static storage lets the hook read the flag without a capture. It is set before the hook is
    // installed.
    static bool formatted;
    formatted = is("nested_formatted");
    panicking::set_hook_fn([](const panic::PanicHookInfo&) {
      if (formatted) panicking::panic_fmt(fmt::format_args<"inner {}">(1), HOOK_LOC);
      panicking::panic("inner", HOOK_LOC);
    });
    panicking::panic("outer", MAIN_LOC);
  }
  if (is("always_abort")) {
    // Setting the bit with fetch_or leaves the rest of the count as it was.
    panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(panicking::panic_count::ALWAYS_ABORT_BIT);
    panicking::panic_fmt(fmt::format_args<"value {}">(5), MAIN_LOC);
  }
  if (is("always_abort_static")) {
    panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(panicking::panic_count::ALWAYS_ABORT_BIT);
    panicking::panic("plain text", MAIN_LOC);
  }
  if (is("nounwind")) panicking::panic_nounwind("cannot unwind", MAIN_LOC);
  if (is("custom_hook")) {
    panicking::set_hook(panicking::BoxHook::make(NoisyHook("first hook")));
    panicking::set_hook(panicking::BoxHook::make(NoisyHook("second hook")));
    caught([] { panic_formatted(); });
    // Ownership of the second hook moves here, so the next panic is reported without it and it
    // must be destroyed by hand.
    panicking::BoxHook taken = panicking::take_hook();
    caught([] { panicking::panic("back to the default", MAIN_LOC); });
    taken.destroy();
    // With no custom hook, take_hook hands out the default hook.
    panicking::BoxHook dflt = panicking::take_hook();
    panic::PanicHookInfo info{any::DynAny{}, &MAIN_LOC, true, false};
    Str s = "called by hand";
    // The payload only points at s, which must therefore outlive the call to the hook.
    info.payload = any::DynAny{&s, &any::AnyVTableFor<Str>::table};
    dflt(info);
    dflt.destroy();
    return 0;
  }
  if (is("set_hook_while_panicking")) {
    // The cleanup pad runs while the panic unwinds, so this thread is
    // panicking there.
    cleanup_action = [] {
      panicking::set_hook(panicking::BoxHook::make(NoisyHook("refused hook")));
    };
    auto r = panic::catch_unwind([] {
      zelk_frame_with_cleanup([](void*) { panicking::panic("boom", MAIN_LOC); }, nullptr);
    });
    if (r.is_err()) {
      // The text is written out before the payload is destroyed, because m may point into it.
      Str m = panicking::payload_as_str(r.error().as_ref());
      say("caught: ");
      (void)!write(2, m.ptr, m.len);
      say("\n");
      r.error().destroy();
    }
    return 0;
  }
  if (is("hook_replaced_while_running")) {
    panicking::set_hook_fn([](const panic::PanicHookInfo&) {
      say("slow hook starts\n");
      stage = 1;
      while (stage != 2) sched_yield();
      say("slow hook ends\n");
    });
    // Zero means the setter has not published its id yet. The release store pairs with the acquire
    // load in the loop below.
    static long setter_tid;
    pthread_t panicker, setter;
    pthread_create(
        &panicker, nullptr,
        [](void*) -> void* {
          caught([] { panicking::panic("slow", MAIN_LOC); });
          return nullptr;
        },
        nullptr);
    while (stage != 1) sched_yield();
    pthread_create(
        &setter, nullptr,
        [](void*) -> void* {
          __atomic_store_n(&setter_tid, syscall(SYS_gettid), __ATOMIC_RELEASE);
          panicking::set_hook(panicking::BoxHook::make(NoisyHook("new hook")));
          say("hook replaced\n");
          return nullptr;
        },
        nullptr);
    while (__atomic_load_n(&setter_tid, __ATOMIC_ACQUIRE) == 0) sched_yield();
    // The slow hook is still held at stage 1 here. Stage 2 is set only after the setter is seen
    // asleep, which fixes the order of the output lines.
    wait_until_sleeping(setter_tid);
    say("setter waits\n");
    stage = 2;
    pthread_join(panicker, nullptr);
    pthread_join(setter, nullptr);
    // This must reach the new hook: the slow one would set stage back to 1 and spin forever, as
    // nobody sets 2 again.
    caught([] { panicking::panic("after", MAIN_LOC); });
    return 0;
  }
  if (is("captured")) {
    auto capture = io::stdio::OutputCapture::new_();
    io::stdio::set_output_capture(Option<io::stdio::OutputCapture>(capture));
    caught([] { panicking::panic("into the capture", MAIN_LOC); });
    auto still = io::stdio::set_output_capture(None);
    // Compares handles, not contents: the report must have left the very same capture installed.
    say(still.is_some() && *still == capture ? "capture restored\n" : "capture lost\n");
    string::String text = capture.contents();
    say("captured: [");
    (void)!write(2, text.as_str().ptr, text.as_str().len);
    say("]\n");
    return 0;
  }
  if (is("print_panics")) {
    // After a panic in the middle of a print, printing again from this thread and from a new one
    // shows whether standard output still works.
    caught([] { io::stdio::_print(fmt::format_args<"before {} after\n">(Bad{})); });
    io::stdio::_print(fmt::format_args<"main prints\n">());
    in_thread([] { io::stdio::_print(fmt::format_args<"thread prints\n">()); });
    return 0;
  }
  if (is("concurrent")) {
    // Reports longer than the line buffer are written in pieces; the
    // backtrace lock keeps each one together.
    constexpr int THREADS = 8;
    pthread_t t[THREADS];
    static std::atomic<int> go{0};
    for (long i = 0; i < THREADS; ++i)
      pthread_create(
          &t[i], nullptr,
          [](void* p) -> void* {
            // The index travels inside the pointer value, so thread 2 repeats 'c' 700 times and a
            // mixed-up report would show different letters.
            std::string msg(700, static_cast<char>('a' + reinterpret_cast<long>(p)));
            while (go.load() == 0) sched_yield();
            for (int k = 0; k < 20; ++k)
              caught([&] { panicking::panic_fmt(fmt::format_args<"{}">(Str(msg)), MAIN_LOC); });
            return nullptr;
          },
          reinterpret_cast<void*>(i));
    // Opens the gate for the waiting threads together, so their 8 × 20 = 160 reports overlap as
    // much as possible.
    go = 1;
    for (auto& th : t) pthread_join(th, nullptr);
    return 0;
  }
  if (is("style_set_first")) {
    panic::set_backtrace_style(panic::BacktraceStyle::Off);
    panicking::panic("boom", MAIN_LOC);
  }
  // Reached when the argument matches no scenario.
  return 2;
}

ZELK_MAIN()
