// Parking and sleeping, the machine's parallelism, barriers and poisoning:
// a thread that parks until it is handed work, a round of threads meeting
// at a barrier, and a mutex that remembers a panic.
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/sync/barrier.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/functions.hpp>
#include <orva/thread/spawn.hpp>

#include <atomic>

namespace {

void print(orva::fmt::Arguments a) { orva::io::stdio::_print(a); }

}  // namespace

void tour_parking() {
  print(ORVA_FORMAT_ARGS("parking and sleeping:\n"));

  // An unpark before the park is kept as a token: no wake-up is lost.
  std::atomic<int> job{0};
  auto worker = orva::thread::spawn([&job] {
    while (job.load(std::memory_order_acquire) == 0) orva::thread::park();
    return job.load() * 2;
  });
  job.store(21, std::memory_order_release);
  worker.thread().unpark();
  auto doubled = std::move(worker).join();
  print(ORVA_FORMAT_ARGS("  a parked worker woke for its job: {}\n", doubled.value()));

  // Signals do not shorten a sleep, and a zero sleep makes no system call.
  orva::time::Instant before = orva::time::Instant::now();
  orva::thread::sleep_ms(20);
  orva::thread::sleep(orva::time::Duration::ZERO());
  bool long_enough =
      orva::time::Instant::now().duration_since(before) >= orva::time::Duration::from_millis(20);
  print(ORVA_FORMAT_ARGS("  slept at least 20 ms: {}\n", long_enough));

  auto n = orva::thread::available_parallelism();
  if (n.is_ok())
    print(ORVA_FORMAT_ARGS("  available parallelism: {} (affinity mask and cgroup quota)\n",
                           n.value().get()));

  // Four threads meet at a barrier three times; each time one of them leads.
  orva::sync::Barrier barrier(4);
  std::atomic<int> leaders{0};
  orva::thread::scope([&](orva::thread::Scope& s) {
    for (int t = 0; t < 4; ++t)
      s.spawn([&] {
        for (int round = 0; round < 3; ++round)
          if (barrier.wait().is_leader()) leaders.fetch_add(1);
      });
  });
  print(ORVA_FORMAT_ARGS("  barrier of 4, three rounds: {} leaders\n", leaders.load()));

  // A panic inside the critical section poisons the mutex; the next locker
  // still gets the guard, with the verdict. (The panic's report goes into a
  // capture here, to keep the tour's output tidy.)
  orva::sync::Mutex<int> balance(100);
  auto quiet = orva::io::stdio::OutputCapture::new_();
  auto previous =
      orva::io::stdio::set_output_capture(orva::Option<orva::io::stdio::OutputCapture>(quiet));
  auto r = orva::panic::catch_unwind([&] {
    auto g = balance.lock().unwrap();
    *g -= 30;
    orva::panicking::panic("transfer interrupted", ORVA_LOCATION());
  });
  if (r.is_err()) r.error().destroy();
  (void)orva::io::stdio::set_output_capture(std::move(previous));
  auto verdict = balance.lock();
  bool poisoned = verdict.is_poisoned();
  auto g = std::move(verdict).into_inner();
  print(ORVA_FORMAT_ARGS("  after a panicking holder: poisoned {}, value {}\n", poisoned, *g));
}
