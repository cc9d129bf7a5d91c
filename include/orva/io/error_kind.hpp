// The kinds of I/O error with their fixed texts. Freestanding: the error
// value itself lives in io/error.hpp.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::io {

// The numeric values are fixed: the kind-only form stores them.
enum class ErrorKind : u8 {
  NotFound = 0,
  PermissionDenied = 1,
  ConnectionRefused = 2,
  ConnectionReset = 3,
  HostUnreachable = 4,
  NetworkUnreachable = 5,
  ConnectionAborted = 6,
  NotConnected = 7,
  AddrInUse = 8,
  AddrNotAvailable = 9,
  NetworkDown = 10,
  BrokenPipe = 11,
  AlreadyExists = 12,
  WouldBlock = 13,
  NotADirectory = 14,
  IsADirectory = 15,
  DirectoryNotEmpty = 16,
  ReadOnlyFilesystem = 17,
  FilesystemLoop = 18,
  StaleNetworkFileHandle = 19,
  InvalidInput = 20,
  InvalidData = 21,
  TimedOut = 22,
  WriteZero = 23,
  StorageFull = 24,
  NotSeekable = 25,
  QuotaExceeded = 26,
  FileTooLarge = 27,
  ResourceBusy = 28,
  ExecutableFileBusy = 29,
  Deadlock = 30,
  CrossesDevices = 31,
  TooManyLinks = 32,
  InvalidFilename = 33,
  ArgumentListTooLong = 34,
  Interrupted = 35,
  Unsupported = 36,
  UnexpectedEof = 37,
  OutOfMemory = 38,
  InProgress = 39,
  Other = 40,
  Uncategorized = 41,
};
inline constexpr usize ERROR_KIND_COUNT = 42;

// Display text of a kind ("entity not found").
ORVA_EXPORT Str error_kind_description(ErrorKind kind);
// Debug text of a kind: the variant name ("NotFound").
ORVA_EXPORT Str error_kind_name(ErrorKind kind);

}  // namespace orva::io

namespace orva::fmt {
// The variant name, unpadded.
template <>
struct Debug<io::ErrorKind> {
  static Result fmt(const io::ErrorKind& k, Formatter& f) {
    return f.write_str(io::error_kind_name(k));
  }
};
// The description, padded like any text.
template <>
struct Display<io::ErrorKind> {
  static Result fmt(const io::ErrorKind& k, Formatter& f) {
    return f.pad(io::error_kind_description(k));
  }
};
}  // namespace orva::fmt
