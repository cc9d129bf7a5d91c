/*
 * Turns the channel receive errors into fixed messages and prints a ZeroToken as its bare number,
 * all written straight to the formatter.
 */
#include <orva/fmt/num.hpp>
#include <orva/sync/mpmc/zero.hpp>
#include <orva/sync/mpsc.hpp>

namespace orva::fmt {

Result Display<sync::mpsc::RecvError>::fmt(const sync::mpsc::RecvError&, Formatter& f) {
  return f.write_str("receiving on a closed channel");
}

Result Display<sync::mpsc::TryRecvError>::fmt(const sync::mpsc::TryRecvError& e, Formatter& f) {
  // Every value other than Empty gets the closed-channel text.
  return f.write_str(e == sync::mpsc::TryRecvError::Empty ? Str("receiving on an empty channel")
                                                          : Str("receiving on a closed channel"));
}

Result Display<sync::mpsc::RecvTimeoutError>::fmt(const sync::mpsc::RecvTimeoutError& e,
                                                  Formatter& f) {
  // Here too only one value is tested, so whatever is not Timeout reads as a closed channel.
  return f.write_str(e == sync::mpsc::RecvTimeoutError::Timeout
                         ? Str("timed out waiting on channel")
                         : Str("channel is empty and sending half is closed"));
}

Result Debug<sync::mpmc::zero::ZeroToken>::fmt(const sync::mpmc::zero::ZeroToken& t, Formatter& f) {
  return Debug<usize>::fmt(t.value, f);
}

}  // namespace orva::fmt
