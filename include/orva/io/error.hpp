// The I/O error value: one non-zero 64-bit word whose low two bits select the
// form, so that an operation returning nothing returns a single word with 0
// meaning success.
//
//   tag 0  address of a StaticMessage (read-only, aligned to 8)
//   tag 1  address of a heap Custom record, plus 1
//   tag 2  OS error number (signed 32 bits) in bits 32..63, bits 2..31 zero
//   tag 3  ErrorKind in bits 32..63, bits 2..31 zero
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/error.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error_kind.hpp>
#include <orva/num/error.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::io {

// A fixed message of the library, never freed. The error value is its address.
struct alignas(8) StaticMessage {
  Str message;
  ErrorKind kind;
};
static_assert(sizeof(StaticMessage) == 24 && alignof(StaticMessage) >= 4);
static_assert(offsetof(StaticMessage, message) == 0 && offsetof(StaticMessage, kind) == 16);

// The heap record of the custom form, exclusively owned by the error word.
struct Custom {
  ErrorKind kind;
  error::BoxDynError error;
};
static_assert(sizeof(Custom) == 24 && alignof(Custom) == 8 && offsetof(Custom, error) == 8);

class Error;

}  // namespace orva::io

namespace orva::io {

namespace detail {
ORVA_EXPORT void drop_custom(Custom* c);
ORVA_EXPORT i32 errno_value();
}  // namespace detail

class [[nodiscard]] Error {
 public:
  enum class Tag : u8 { SimpleMessage = 0, Custom = 1, Os = 2, Simple = 3 };

  static Error from_raw_os_error(i32 code) {
    return Error((static_cast<u64>(static_cast<u32>(code)) << 32) | 2);
  }
  // The calling thread's errno, taken at once.
  static Error last_os_error() { return from_raw_os_error(detail::errno_value()); }
  static Error from_kind(ErrorKind kind) { return Error((static_cast<u64>(kind) << 32) | 3); }
  static Error from_static_message(const StaticMessage& msg) {
    return Error(reinterpret_cast<u64>(&msg));
  }
  // Boxes a copy of the text as a string error object.
  ORVA_EXPORT static Error new_(ErrorKind kind, Str text);
  // Boxes the conversion error (File::set_len reports it as InvalidInput).
  ORVA_EXPORT static Error new_(ErrorKind kind, num::error::TryFromIntError payload);
  // Takes ownership of the object; allocation failure destroys it first and
  // then goes to the allocation-failure handler.
  ORVA_EXPORT static Error _new(ErrorKind kind, error::BoxDynError object);

  Error(Error&& o) noexcept : repr_(std::exchange(o.repr_, 0)) {}
  Error& operator=(Error&& o) noexcept {
    if (this != &o) {
      drop();
      repr_ = std::exchange(o.repr_, 0);
    }
    return *this;
  }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { drop(); }

  Tag tag() const { return static_cast<Tag>(repr_ & 3); }
  // The packed word itself; 0 only in a moved-from value.
  u64 word() const { return repr_; }

  ORVA_EXPORT ErrorKind kind() const;

  Option<i32> raw_os_error() const {
    if (tag() != Tag::Os) return None;
    return static_cast<i32>(repr_ >> 32);
  }

  bool is_interrupted() const {
    switch (tag()) {
      case Tag::Os:
        return static_cast<i32>(repr_ >> 32) == 4;  // EINTR
      case Tag::Simple:
        return static_cast<ErrorKind>(repr_ >> 32) == ErrorKind::Interrupted;
      case Tag::SimpleMessage:
        return message_record()->kind == ErrorKind::Interrupted;
      case Tag::Custom:
        return custom_record()->kind == ErrorKind::Interrupted;
    }
    return false;
  }

  // The owned object of the custom form; none for every other form.
  Option<error::DynError> get_ref() const {
    if (tag() != Tag::Custom) return None;
    const Custom* c = custom_record();
    return error::DynError{c->error.data, c->error.vtable};
  }
  Option<error::BoxDynError> get_mut() {
    if (tag() != Tag::Custom) return None;
    return custom_record()->error;
  }
  // Moves the custom object out (freeing the record); any other form comes
  // back unchanged as the error.
  ORVA_EXPORT ::orva::Result<error::BoxDynError, Error> into_inner() &&;
  // The custom object as T when its type identity is T's.
  template <typename T>
  T* downcast_ref() const {
    if (tag() != Tag::Custom) return nullptr;
    const Custom* c = custom_record();
    if (!(c->error.vtable->type_id(c->error.data) == error::type_id_of<T>())) return nullptr;
    return static_cast<T*>(c->error.data);
  }

  // `source` and `cause` of the error interface: only the custom form
  // forwards, to its object's own answer.
  Option<error::DynError> source() const {
    if (tag() != Tag::Custom) return None;
    const Custom* c = custom_record();
    error::DynError s = c->error.vtable->source(c->error.data);
    if (s.data == nullptr) return None;
    return s;
  }
  Option<error::DynError> cause() const {
    if (tag() != Tag::Custom) return None;
    const Custom* c = custom_record();
    error::DynError s = c->error.vtable->cause(c->error.data);
    if (s.data == nullptr) return None;
    return s;
  }

  const StaticMessage* message_record() const {
    return reinterpret_cast<const StaticMessage*>(repr_);
  }
  Custom* custom_record() const { return reinterpret_cast<Custom*>(repr_ - 1); }

  // For the single-word result only.
  static Error from_word(u64 w) { return Error(w); }
  u64 into_word() && { return std::exchange(repr_, 0); }

 private:
  explicit constexpr Error(u64 w) : repr_(w) {}
  void drop() {
    if ((repr_ & 3) == 1) detail::drop_custom(custom_record());
    repr_ = 0;
  }
  u64 repr_;
};
static_assert(sizeof(Error) == 8 && alignof(Error) == 8);

}  // namespace orva::io

namespace orva {

// An operation that returns nothing returns the error word alone, 0 meaning
// success.
template <>
class [[nodiscard]] Result<void, io::Error> {
 public:
  Result() : error_(io::Error::from_word(0)) {}
  Result(Err<io::Error> e) : error_(std::move(e.error)) {}
  Result(Result&& o) noexcept = default;
  Result& operator=(Result&& o) noexcept = default;

  bool is_ok() const { return error_.word() == 0; }
  bool is_err() const { return error_.word() != 0; }
  // Only meaningful when is_err().
  io::Error& error() { return error_; }
  const io::Error& error() const { return error_; }
  io::Error take_error() { return std::move(error_); }
  u64 word() const { return error_.word(); }

 private:
  io::Error error_;
};
static_assert(sizeof(Result<void, io::Error>) == 8);

namespace io {
template <typename T>
using Result = ::orva::Result<T, Error>;
}  // namespace io

}  // namespace orva

namespace orva::fmt {
// Static message: the text, padded. Custom: the object's own display. OS
// code: the C library's text, " (os error ", the number, ")". Bare kind: its
// description, unpadded.
template <>
struct Display<io::Error> {
  ORVA_EXPORT static Result fmt(const io::Error& e, Formatter& f);
};
// Static message: Error { kind, message }. Custom: Custom { kind, error }.
// OS code: Os { code, kind, message }. Bare kind: Kind(kind).
template <>
struct Debug<io::Error> {
  ORVA_EXPORT static Result fmt(const io::Error& e, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::io::messages {
// The library's fixed messages.
ORVA_EXPORT extern const StaticMessage INVALID_UTF8;                  // InvalidData
ORVA_EXPORT extern const StaticMessage FAILED_TO_FILL_WHOLE_BUFFER;   // UnexpectedEof
ORVA_EXPORT extern const StaticMessage FILE_NAME_NUL;                 // InvalidInput
ORVA_EXPORT extern const StaticMessage READ_BUFFER_ALLOC;             // OutOfMemory
ORVA_EXPORT extern const StaticMessage NOT_UNIX_SOCKET;               // InvalidInput
ORVA_EXPORT extern const StaticMessage INVALID_TIMESTAMP;             // InvalidData
ORVA_EXPORT extern const StaticMessage NUL_IN_PROVIDED_DATA;          // InvalidInput
ORVA_EXPORT extern const StaticMessage ZERO_DURATION_TIMEOUT;         // InvalidInput
ORVA_EXPORT extern const StaticMessage NO_ERROR_AFTER_POLLHUP;        // Uncategorized
ORVA_EXPORT extern const StaticMessage CONNECTION_TIMED_OUT;          // TimedOut
ORVA_EXPORT extern const StaticMessage INVALID_STACK_SIZE;            // InvalidInput
ORVA_EXPORT extern const StaticMessage CREATION_TIME_FILESYSTEM;      // Unsupported
ORVA_EXPORT extern const StaticMessage CREATION_TIME_PLATFORM;        // Unsupported
ORVA_EXPORT extern const StaticMessage FAILED_TO_WRITE_BUFFERED;      // WriteZero
ORVA_EXPORT extern const StaticMessage FAILED_TO_WRITE_WHOLE_BUFFER;  // WriteZero
ORVA_EXPORT extern const StaticMessage COPY_SOURCE_NOT_FILE;          // InvalidInput
ORVA_EXPORT extern const StaticMessage COPY_SAME_FILE;                // InvalidInput
ORVA_EXPORT extern const StaticMessage INVALID_PORT;                  // InvalidInput
ORVA_EXPORT extern const StaticMessage INVALID_SOCKET_ADDRESS;        // InvalidInput
ORVA_EXPORT extern const StaticMessage NO_PROC_SELF_EXE;              // Uncategorized
ORVA_EXPORT extern const StaticMessage UNKNOWN_THREAD_COUNT;          // NotFound
ORVA_EXPORT extern const StaticMessage PATH_INTERIOR_NUL;             // InvalidInput
ORVA_EXPORT extern const StaticMessage PATH_TOO_LONG_SUN_LEN;         // InvalidInput
ORVA_EXPORT extern const StaticMessage INVALID_ARGUMENT;              // InvalidInput
ORVA_EXPORT extern const StaticMessage NO_PIDFD;                      // Uncategorized
ORVA_EXPORT extern const StaticMessage DATA_CONTAINS_NUL;             // InvalidInput
ORVA_EXPORT extern const StaticMessage NO_ADDRESSES;                  // InvalidInput
ORVA_EXPORT extern const StaticMessage NO_ADDRESSES_TO_SEND;          // InvalidInput
}  // namespace orva::io::messages
