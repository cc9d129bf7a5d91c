// Panics of a program's main, chosen by the first argument; the harness
// compares the exit status and standard error exactly.
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include <orva/any.hpp>
#include <orva/fmt.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

using namespace orva;

namespace {

constexpr panic::Location HERE{Str("src/main.zk"), 2, 5};

const char* mode = "";

// A payload whose destructor panics.
struct Bomb {
  bool armed;
  explicit Bomb(bool a) : armed(a) {}
  Bomb(Bomb&& o) noexcept : armed(o.armed) { o.armed = false; }
  ~Bomb() noexcept(false) {
    if (armed) panicking::panic("bomb went off", HERE);
  }
};

// A payload of a program's own type raised through the panic handler (as a
// "panic with any value" front end would): the hook reports it first.
struct BombPayload {
  Bomb bomb{true};
  static any::BoxAny take_box(void* self) {
    return any::BoxAny::make<Bomb>(std::move(static_cast<BombPayload*>(self)->bomb));
  }
  static any::DynAny get(void* self) {
    return any::DynAny{&static_cast<BombPayload*>(self)->bomb, &any::AnyVTableFor<Bomb>::table};
  }
  static Option<Str> as_str(void*) { return None; }
  static fmt::Result display(void*, fmt::Formatter& f) { return f.write_str("Box<dyn Any>"); }
  static constexpr panic::PanicPayloadVTable table{nullptr,   0,    1,      &display,
                                                   &take_box, &get, &as_str};
};

void* thread_panics(void*) { panicking::panic("no catching frame", HERE); }

}  // namespace

static i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  mode = ARG_COUNT > 1 ? reinterpret_cast<const char*>(ARG_VALUES[1]) : "";
  std::printf("pid=%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  if (!std::strcmp(mode, "return")) return 3;
  if (!std::strcmp(mode, "plain")) panicking::panic("boom", HERE);
  if (!std::strcmp(mode, "twice")) {
    auto r = panic::catch_unwind([] { panicking::panic("first", HERE); });
    if (r.is_ok()) return 1;
    r.error().destroy();
    std::fprintf(stderr, "caught\n");
    panicking::panic("second", HERE);
  }
  if (!std::strcmp(mode, "resume_int")) panic::resume_unwind(any::BoxAny::make<int>(7));
  if (!std::strcmp(mode, "bomb_reported")) {
    BombPayload p;
    panicking::panic_with_hook(panic::PanicPayload{&p, &BombPayload::table}, HERE, true, false);
  }
  if (!std::strcmp(mode, "bomb")) panic::resume_unwind(any::BoxAny::make<Bomb>(Bomb(true)));
  if (!std::strcmp(mode, "cxx_throw")) throw 5;
  if (!std::strcmp(mode, "cxx_catch_all")) {
    try {
      panicking::panic("swallowed", HERE);
    } catch (...) {
    }
    return 0;
  }
  if (!std::strcmp(mode, "no_catch")) {
    pthread_t t;
    pthread_create(&t, nullptr, &thread_panics, nullptr);
    pthread_join(t, nullptr);
    return 0;
  }
  return 2;
}

ZELK_MAIN()
