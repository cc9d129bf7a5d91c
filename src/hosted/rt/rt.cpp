#include <atomic>
#include <csignal>

#include <orva/any.hpp>
#include <orva/panic.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/sync/once.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/id.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/pal/unix/stack_overflow.hpp"
#include "hosted/sys/pal/unix/stdfd.hpp"

namespace orva::rt {

u64 MAIN_THREAD_ID = 0;
bool SIGPIPE_POLICY_SET = false;

namespace {

void apply_sigpipe_choice(u8 choice) {
  sighandler_t handler;
  switch (choice) {
    case static_cast<u8>(SigpipeChoice::RuntimeDefault):
      handler = SIG_IGN;
      break;
    case static_cast<u8>(SigpipeChoice::Inherit):
      SIGPIPE_POLICY_SET = true;
      return;
    case static_cast<u8>(SigpipeChoice::Ignore):
      handler = SIG_IGN;
      SIGPIPE_POLICY_SET = true;
      break;
    case static_cast<u8>(SigpipeChoice::DefaultAction):
      handler = SIG_DFL;
      SIGPIPE_POLICY_SET = true;
      break;
    default:
      panicking::panic("internal error: entered unreachable code", ORVA_LOCATION());
  }
  if (::signal(SIGPIPE, handler) == SIG_ERR)
    report_fatal_and_abort("assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR");
}

// Runs the cleanup body once; a racing caller sleeps until the winner is done
// so that nobody exits before standard output is flushed.
sync::once::Once RUNTIME_CLEANUP;

void init(isize argc, const u8* const* argv, u8 sigpipe) {
  MAIN_THREAD_ID = thread::current::id::get_or_init();
  sys::pal::unix::repair_standard_descriptors();
  apply_sigpipe_choice(sigpipe);
  sys::pal::unix::stack_overflow::imp::init();
  sys::args::unix::imp::ARG_COUNT = argc;
  sys::args::unix::imp::ARG_VALUES = argv;
}

}  // namespace

void cleanup() {
  RUNTIME_CLEANUP.call_once([] {
    io::stdio::cleanup();
    sys::pal::unix::stack_overflow::imp::cleanup();
  });
}

namespace {

// A panic that escaped start-up or cleanup: its payload is left alone, since
// destroying it could panic again in a state nobody can recover from.
ORVA_NORETURN ORVA_COLD void handle_rt_panic(any::BoxAny) {
  report_fatal_and_abort("initialization or cleanup bug");
}

struct InitArgs {
  isize argc;
  const u8* const* argv;
  u8 sigpipe;
};
void init_thunk(void* p) {
  auto* a = static_cast<InitArgs*>(p);
  init(a->argc, a->argv, a->sigpipe);
}

struct MainCall {
  MainFn main;
  i32 result;
};
void main_thunk(void* p) {
  auto* m = static_cast<MainCall*>(p);
  m->result = m->main.vtable->call(m->main.data);
}

void destroy_thunk(void* p) { static_cast<any::BoxAny*>(p)->destroy(); }
void cleanup_thunk(void*) { cleanup(); }

}  // namespace

isize lang_start_internal(MainFn main, isize argc, const u8* const* argv, u8 sigpipe) {
  any::BoxAny payload;
  InitArgs init_args{argc, argv, sigpipe};
  if (panicking::try_(&init_thunk, &init_args, &payload)) handle_rt_panic(payload);

  MainCall call{main, 0};
  isize code;
  if (!panicking::try_(&main_thunk, &call, &payload)) {
    code = static_cast<isize>(call.result);
  } else {
    any::BoxAny second;
    if (panicking::try_(&destroy_thunk, &payload, &second)) {
      // The second payload is leaked; the first one's destructor did not
      // finish, so only its memory is released.
      payload.free_storage();
      report_fatal_and_abort("drop of the panic payload panicked");
    }
    code = 101;
  }

  if (panicking::try_(&cleanup_thunk, nullptr, &payload)) handle_rt_panic(payload);
  sys::exit::unique_thread_exit();
  return code;
}

}  // namespace orva::rt
