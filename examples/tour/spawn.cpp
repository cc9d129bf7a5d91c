// Spawning threads: a named thread with its result, a panic caught at join,
// spawn hooks inherited by children, and a scope whose threads borrow from
// the caller.
#include <atomic>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/thread/spawn.hpp>

namespace th = orva::thread;

// Starts threads in four ways and joins every one before using what it produced. Results come back
// through the join, through an atomic counter or through a borrowed array.
void tour_spawn() {
  orva::string::String name;
  name.push_str("adder");
  auto h = th::builder::Builder::new_().name(static_cast<orva::string::String&&>(name)).spawn([] {
    orva::u64 sum = 0;
    // The sum of 1 to 100 is 5050, handed back through join.
    for (orva::u64 i = 1; i <= 100; ++i) sum += i;
    return sum;
  });
  if (h.is_ok()) {
    auto r = std::move(h.value()).join();
    if (r.is_ok())
      orva::io::stdio::_print(ORVA_FORMAT_ARGS("spawned thread 'adder' returned {}\n", r.value()));
  }

  // The return type is spelled out because the body panics and has no return statement to deduce
  // it from.
  auto p =
      th::spawn([]() -> int { orva::panicking::panic("the worker gave up", ORVA_LOCATION()); });
  auto pr = std::move(p).join();
  if (pr.is_err()) {
    orva::io::stdio::_print(ORVA_FORMAT_ARGS("  join caught the panic: {}\n",
                                             orva::panicking::payload_as_str(pr.error().as_ref())));
    // The payload is destroyed after the print, which still borrows its text.
    pr.error().destroy();
  }

  // Static storage lets the lambdas use the counter without a capture; it also keeps its count
  // between calls of this function.
  static std::atomic<int> hooked{0};
  auto hooks = th::builder::Builder::new_().no_hooks().spawn([] {
    th::spawnhook::add_spawn_hook(
        [](const th::thread::Thread&) { return [] { hooked.fetch_add(1); }; }, ORVA_LOCATION());
    auto child = th::spawn([] { (void)std::move(th::spawn([] {})).join(); });
    (void)std::move(child).join();
  });
  // The grandchild is joined by the child, and the child by this thread, so the load below sees
  // both increments.
  if (hooks.is_ok()) (void)std::move(hooks.value()).join();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS(
      "  a spawn hook ran in a child and a grandchild: {} times\n", hooked.load()));

  int squares[8] = {};
  th::scope([&](th::Scope& s) {
    // The index is copied since the loop moves on while threads run. Each thread writes its own
    // element, so no lock is needed.
    for (int i = 0; i < 8; ++i) s.spawn([&squares, i] { squares[i] = i * i; });
  });
  int total = 0;
  // The scope has waited for its threads, so plain reads are fine: 0+1+4+9+16+25+36+49 = 140.
  for (int v : squares) total += v;
  orva::io::stdio::_print(ORVA_FORMAT_ARGS(
      "  eight scoped threads filled a borrowed array: sum of squares {}\n", total));
}
