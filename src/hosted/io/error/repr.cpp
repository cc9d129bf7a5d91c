// The packed error word: queries, the custom form's record and the fixed
// messages.
#include <errno.h>

#include <new>

#include <orva/sys/io/error/unix.hpp>
#include <orva/alloc.hpp>
#include <orva/boxed/string_error.hpp>
#include <orva/io/error.hpp>

namespace orva::io {

namespace detail {

// Frees a custom record in two steps: the boxed object first, since its handle is stored inside
// the record, then the record's own memory. The layout has to match the one `_new` allocated with.
// `c` dangles afterwards, so no error word may still carry its address.
void drop_custom(Custom* c) {
  error::drop_box(c->error);
  alloc::dealloc(c, alloc::Layout{sizeof(Custom), alignof(Custom)});
}

i32 errno_value() { return errno; }

}  // namespace detail

// The tag decides where the kind lives: the two record forms store it behind a pointer, while the
// other two keep a 32-bit number in the upper half of `repr_` and need no memory access beyond the
// word.
ErrorKind Error::kind() const {
  switch (tag()) {
    case Tag::SimpleMessage:
      return message_record()->kind;
    case Tag::Custom:
      return custom_record()->kind;
    // Decoded on every call: the number is what the kernel said.
    case Tag::Os:
      // An OS error 2 sits in the word as 2 << 32 plus the tag bits; the shift drops the tag and
      // leaves 2 to decode.
      return sys::io::error::unix::decode_error_kind(static_cast<i32>(repr_ >> 32));
    case Tag::Simple:
      return static_cast<ErrorKind>(repr_ >> 32);
  }
  __builtin_unreachable();
}

// Takes ownership of `object` and moves it into a heap record that the returned error owns.
Error Error::_new(ErrorKind kind, error::BoxDynError object) {
  constexpr alloc::Layout layout{sizeof(Custom), alignof(Custom)};
  void* mem = alloc::alloc(layout);
  if (mem == nullptr) {
    // The object already belongs to this function, so it is released before the failure is
    // reported. The code below relies on `handle_alloc_error` not returning, as it would otherwise
    // build the record at null.
    error::drop_box(object);
    alloc::handle_alloc_error(layout);
  }
  Custom* c = new (mem) Custom{kind, object};
  // The record's alignment leaves the lowest address bit clear, so adding 1 marks the custom form
  // without losing the address: a record at 0x1000 gives the word 0x1001.
  return Error(reinterpret_cast<u64>(c) + 1);
}

Error Error::new_(ErrorKind kind, Str text) { return _new(kind, boxed::string_error_from(text)); }

Error Error::new_(ErrorKind kind, num::error::TryFromIntError payload) {
  return _new(kind, error::box_error(payload));
}

::orva::Result<error::BoxDynError, Error> Error::into_inner() && {
  // Any other form has no boxed object to give, so the whole error is handed back unchanged as the
  // failure value.
  if (tag() != Tag::Custom) return Err{std::move(*this)};
  Custom* c = custom_record();
  error::BoxDynError object = c->error;
  // Only the record's memory goes here, not through `drop_custom`, because that would also destroy
  // the object now owned by the caller.
  alloc::dealloc(c, alloc::Layout{sizeof(Custom), alignof(Custom)});
  // Clears the address of the freed record, which this error would otherwise still carry.
  repr_ = 0;
  return object;
}

}  // namespace orva::io

namespace orva::io::messages {

// `kind` is a bare enumerator name, qualified by the macro; the initializer puts the text first,
// the reverse of the argument order.
#define ORVA_MESSAGE(name, kind, text) constexpr StaticMessage name{Str(text), ErrorKind::kind};

ORVA_MESSAGE(INVALID_UTF8, InvalidData, "stream did not contain valid UTF-8")
ORVA_MESSAGE(FAILED_TO_FILL_WHOLE_BUFFER, UnexpectedEof, "failed to fill whole buffer")
ORVA_MESSAGE(FILE_NAME_NUL, InvalidInput, "file name contained an unexpected NUL byte")
ORVA_MESSAGE(READ_BUFFER_ALLOC, OutOfMemory, "failed to allocate read buffer")
ORVA_MESSAGE(NOT_UNIX_SOCKET, InvalidInput, "file descriptor did not correspond to a Unix socket")
ORVA_MESSAGE(INVALID_TIMESTAMP, InvalidData, "invalid timestamp")
ORVA_MESSAGE(NUL_IN_PROVIDED_DATA, InvalidInput, "nul byte found in provided data")
ORVA_MESSAGE(ZERO_DURATION_TIMEOUT, InvalidInput, "cannot set a 0 duration timeout")
ORVA_MESSAGE(NO_ERROR_AFTER_POLLHUP, Uncategorized, "no error set after POLLHUP")
ORVA_MESSAGE(CONNECTION_TIMED_OUT, TimedOut, "connection timed out")
ORVA_MESSAGE(INVALID_STACK_SIZE, InvalidInput, "invalid stack size")
ORVA_MESSAGE(CREATION_TIME_FILESYSTEM, Unsupported,
             "creation time is not available for the filesystem")
ORVA_MESSAGE(CREATION_TIME_PLATFORM, Unsupported,
             "creation time is not available on this platform currently")
ORVA_MESSAGE(FAILED_TO_WRITE_BUFFERED, WriteZero, "failed to write the buffered data")
ORVA_MESSAGE(FAILED_TO_WRITE_WHOLE_BUFFER, WriteZero, "failed to write whole buffer")
ORVA_MESSAGE(COPY_SOURCE_NOT_FILE, InvalidInput,
             "the source path is neither a regular file nor a symlink to a regular file")
ORVA_MESSAGE(COPY_SAME_FILE, InvalidInput, "the source and destination are the same file")
ORVA_MESSAGE(INVALID_PORT, InvalidInput, "invalid port value")
ORVA_MESSAGE(INVALID_SOCKET_ADDRESS, InvalidInput, "invalid socket address")
ORVA_MESSAGE(NO_PROC_SELF_EXE, Uncategorized, "no /proc/self/exe available. Is /proc mounted?")
ORVA_MESSAGE(UNKNOWN_THREAD_COUNT, NotFound,
             "the number of hardware threads is not known for the target platform")
ORVA_MESSAGE(PATH_INTERIOR_NUL, InvalidInput, "paths must not contain interior null bytes")
ORVA_MESSAGE(PATH_TOO_LONG_SUN_LEN, InvalidInput, "path must be shorter than SUN_LEN")
ORVA_MESSAGE(INVALID_ARGUMENT, InvalidInput, "invalid argument")
ORVA_MESSAGE(NO_PIDFD, Uncategorized, "no pidfd was created.")
ORVA_MESSAGE(DATA_CONTAINS_NUL, InvalidInput, "data provided contains a nul byte")
ORVA_MESSAGE(NO_ADDRESSES, InvalidInput, "could not resolve to any addresses")
ORVA_MESSAGE(NO_ADDRESSES_TO_SEND, InvalidInput, "no addresses to send data to")

#undef ORVA_MESSAGE

}  // namespace orva::io::messages
