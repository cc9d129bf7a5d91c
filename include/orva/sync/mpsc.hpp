// The receive-side errors of the channels. Their Display texts are the
// library's; their Debug forms are the case names.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::sync::mpsc {

// Receiving on a channel whose senders are all gone and which is empty.
struct RecvError {};

enum class TryRecvError : u8 { Empty = 0, Disconnected = 1 };

enum class RecvTimeoutError : u8 { Timeout = 0, Disconnected = 1 };

}  // namespace orva::sync::mpsc

namespace orva::fmt {
// "receiving on a closed channel"
template <>
struct Display<sync::mpsc::RecvError> {
  ORVA_EXPORT static Result fmt(const sync::mpsc::RecvError& e, Formatter& f);
};
// "receiving on an empty channel" / "receiving on a closed channel"
template <>
struct Display<sync::mpsc::TryRecvError> {
  ORVA_EXPORT static Result fmt(const sync::mpsc::TryRecvError& e, Formatter& f);
};
// "timed out waiting on channel" / "channel is empty and sending half is closed"
template <>
struct Display<sync::mpsc::RecvTimeoutError> {
  ORVA_EXPORT static Result fmt(const sync::mpsc::RecvTimeoutError& e, Formatter& f);
};

template <>
struct Debug<sync::mpsc::RecvError> {
  static Result fmt(const sync::mpsc::RecvError&, Formatter& f) { return f.write_str("RecvError"); }
};
template <>
struct Debug<sync::mpsc::TryRecvError> {
  static Result fmt(const sync::mpsc::TryRecvError& e, Formatter& f) {
    return f.write_str(e == sync::mpsc::TryRecvError::Empty ? Str("Empty") : Str("Disconnected"));
  }
};
template <>
struct Debug<sync::mpsc::RecvTimeoutError> {
  static Result fmt(const sync::mpsc::RecvTimeoutError& e, Formatter& f) {
    return f.write_str(e == sync::mpsc::RecvTimeoutError::Timeout ? Str("Timeout")
                                                                  : Str("Disconnected"));
  }
};
}  // namespace orva::fmt
