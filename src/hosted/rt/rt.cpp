#include <atomic>
#include <csignal>

#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/sync/once.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/id.hpp>

#include "hosted/rt/fatal.hpp"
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
  sys::args::unix::imp::ARG_COUNT = argc;
  sys::args::unix::imp::ARG_VALUES = argv;
}

}  // namespace

void cleanup() {
  RUNTIME_CLEANUP.call_once([] {});
}

isize lang_start_internal(MainFn main, isize argc, const u8* const* argv, u8 sigpipe) {
  init(argc, argv, sigpipe);
  isize code = static_cast<isize>(main.vtable->call(main.data));
  cleanup();
  sys::exit::unique_thread_exit();
  return code;
}

}  // namespace orva::rt
