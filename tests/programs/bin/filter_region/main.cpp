// A panic that unwinds into a filter region: the pad turns it into the
// cannot-unwind panic, whose report (with the full listing of a panic during
// unwinding) ends the process. A small program of its own, so that the
// listing symbolises little.
#include <unistd.h>

#include <orva/panicking.hpp>
#include <zmain.hpp>

namespace {
constexpr orva::panic::Location LOC{orva::Str("src/fixture.zk"), 7, 3};
void panic_boom(void*) { orva::panicking::panic("boom", LOC); }
}  // namespace

extern "C" {
void zelk_frame_with_filter(void (*f)(void*), void* d);
void filter_pad() {
  (void)!write(2, "filter pad\n", 11);
  orva::panicking::panic_cannot_unwind(LOC);
}
}

static orva::i32 zelk_main() {
  zelk_frame_with_filter(&panic_boom, nullptr);
  return 0;
}

ZELK_MAIN()
