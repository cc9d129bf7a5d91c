/*
 * Checks an I/O error type that packs its forms into one 64-bit word: an OS code, a bare kind, the
 * address of a static message, or an owned custom record. The low two bits select the form, and
 * the tests compare word, kind, payload and rendered text with tables of expected values.
 * ERRNO_TABLE feeds the decoding, display and debug tests, while a hand-built payload with a drop
 * counter follows ownership through moves and unwrapping. Failures that end the process run in a
 * child program, whose signal, exit code and stderr are inspected.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <orva/sys/pal/unix/os.hpp>
#include <orva/sys/io/error/unix.hpp>
#include <orva/alloc.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>

#include "support/sink.hpp"

// The XSI variant, as the library uses it.
extern "C" int __xpg_strerror_r(int, char*, size_t);

namespace {

// This variant returns an int and writes the text into the caller's buffer. The GNU strerror_r may
// instead return a pointer to a string elsewhere and leave the buffer untouched, so the two cannot
// be swapped.
int xpg_strerror_r(int code, char* buf, size_t n) { return __xpg_strerror_r(code, buf, n); }

using orva::Str;
using orva::io::Error;
using orva::io::ErrorKind;
namespace messages = orva::io::messages;

// Copies the view into a std::string, so gtest can compare it with a C string by content and print
// it on failure.
std::string s(Str t) { return std::string(t); }

// One expected mapping from an errno value to its kind. The message text is left out because the
// tests fetch it from the C library at run time.
struct ErrnoCase {
  int code;
  ErrorKind kind;
};

// Three tests walk this table, so a new row is checked for decoding, display and debug output at
// once. EAGAIN and EWOULDBLOCK share a number on Linux, as do EOPNOTSUPP and ENOTSUP; the
// duplicate rows are harmless because both names expect the same kind.
const ErrnoCase ERRNO_TABLE[] = {
    {EPERM, ErrorKind::PermissionDenied},
    {ENOENT, ErrorKind::NotFound},
    {EINTR, ErrorKind::Interrupted},
    {E2BIG, ErrorKind::ArgumentListTooLong},
    {EAGAIN, ErrorKind::WouldBlock},
    {EWOULDBLOCK, ErrorKind::WouldBlock},
    {ENOMEM, ErrorKind::OutOfMemory},
    {EACCES, ErrorKind::PermissionDenied},
    {EBUSY, ErrorKind::ResourceBusy},
    {EEXIST, ErrorKind::AlreadyExists},
    {EXDEV, ErrorKind::CrossesDevices},
    {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},
    {EINVAL, ErrorKind::InvalidInput},
    {ETXTBSY, ErrorKind::ExecutableFileBusy},
    {EFBIG, ErrorKind::FileTooLarge},
    {ENOSPC, ErrorKind::StorageFull},
    {ESPIPE, ErrorKind::NotSeekable},
    {EROFS, ErrorKind::ReadOnlyFilesystem},
    {EMLINK, ErrorKind::TooManyLinks},
    {EPIPE, ErrorKind::BrokenPipe},
    {EDEADLK, ErrorKind::Deadlock},
    {ENAMETOOLONG, ErrorKind::InvalidFilename},
    {ENOSYS, ErrorKind::Unsupported},
    {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {ELOOP, ErrorKind::FilesystemLoop},
    {EOPNOTSUPP, ErrorKind::Unsupported},
    {ENOTSUP, ErrorKind::Unsupported},
    {EADDRINUSE, ErrorKind::AddrInUse},
    {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable},
    {ENETDOWN, ErrorKind::NetworkDown},
    {ENETUNREACH, ErrorKind::NetworkUnreachable},
    {ECONNABORTED, ErrorKind::ConnectionAborted},
    {ECONNRESET, ErrorKind::ConnectionReset},
    {ENOTCONN, ErrorKind::NotConnected},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {EHOSTUNREACH, ErrorKind::HostUnreachable},
    {EINPROGRESS, ErrorKind::InProgress},
    {ESTALE, ErrorKind::StaleNetworkFileHandle},
    {EDQUOT, ErrorKind::QuotaExceeded},
    // Unlisted numbers, zero, negatives and numbers past the table.
    {0, ErrorKind::Uncategorized},
    {-1, ErrorKind::Uncategorized},
    {-2, ErrorKind::Uncategorized},
    {3, ErrorKind::Uncategorized},
    {EIO, ErrorKind::Uncategorized},
    {EBADF, ErrorKind::Uncategorized},
    {123, ErrorKind::Uncategorized},
    {4096, ErrorKind::Uncategorized},
    {INT32_MIN, ErrorKind::Uncategorized},
    {INT32_MAX, ErrorKind::Uncategorized},
};

// Runs each code through the bare decoder and through a full Error, so a mismatch between the two
// paths shows up. An OS error has to give back the exact number it was built from, even when the
// kind is Uncategorized.
TEST(IoError, OsCodeKindAndWord) {
  for (const ErrnoCase& c : ERRNO_TABLE) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(orva::sys::io::error::unix::decode_error_kind(c.code), c.kind);
    Error e = Error::from_raw_os_error(c.code);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.tag(), Error::Tag::Os);
    // The code fills the upper 32 bits and the tag 2 sits at the bottom. ENOENT, which is 2, gives
    // 0x0000000200000002, and -1 gives 0xFFFFFFFF00000002, so a negative code keeps all its bits.
    EXPECT_EQ(e.word(), (static_cast<uint64_t>(static_cast<uint32_t>(c.code)) << 32) | 2);
    // ASSERT rather than EXPECT, because the next line dereferences the option and must not run
    // when it is empty.
    ASSERT_TRUE(e.raw_os_error().is_some());
    EXPECT_EQ(*e.raw_os_error(), c.code);
    EXPECT_EQ(e.is_interrupted(), c.code == EINTR);
    // An OS error carries no object, so there is neither a source nor an inner reference to hand
    // out.
    EXPECT_TRUE(e.source().is_none());
    EXPECT_TRUE(e.get_ref().is_none());
  }
  // No form is zero: code 0 is the word 2.
  EXPECT_EQ(Error::from_raw_os_error(0).word(), 2u);
}

TEST(IoError, LastOsErrorReadsErrno) {
  // Planting a value shows that last_os_error takes the calling thread's errno at the moment of
  // the call.
  errno = ENOTDIR;
  Error e = Error::last_os_error();
  EXPECT_EQ(*e.raw_os_error(), ENOTDIR);
  EXPECT_EQ(e.kind(), ErrorKind::NotADirectory);
  // A real failing call, not a planted value.
  ASSERT_EQ(::close(-1), -1);
  // Taken straight after the failing close, since a later library call could overwrite errno.
  // Closing descriptor -1 fails with EBADF without touching a real descriptor.
  Error bad = Error::last_os_error();
  EXPECT_EQ(*bad.raw_os_error(), EBADF);
}

// Pins the name, description and numeric value of the kinds in one pass. Each kind is also turned
// into a bare error to check that form's word and accessors.
TEST(IoError, KindOnlyFormAndTexts) {
  struct KindText {
    ErrorKind kind;
    const char* name;
    const char* description;
  };
  // Rows must stand in enumerator order, because the loop compares each kind's numeric value with
  // its row index. A kind inserted in the middle of the enum needs its row at the same position
  // here.
  const KindText kinds[] = {
      {ErrorKind::NotFound, "NotFound", "entity not found"},
      {ErrorKind::PermissionDenied, "PermissionDenied", "permission denied"},
      {ErrorKind::ConnectionRefused, "ConnectionRefused", "connection refused"},
      {ErrorKind::ConnectionReset, "ConnectionReset", "connection reset"},
      {ErrorKind::HostUnreachable, "HostUnreachable", "host unreachable"},
      {ErrorKind::NetworkUnreachable, "NetworkUnreachable", "network unreachable"},
      {ErrorKind::ConnectionAborted, "ConnectionAborted", "connection aborted"},
      {ErrorKind::NotConnected, "NotConnected", "not connected"},
      {ErrorKind::AddrInUse, "AddrInUse", "address in use"},
      {ErrorKind::AddrNotAvailable, "AddrNotAvailable", "address not available"},
      {ErrorKind::NetworkDown, "NetworkDown", "network down"},
      {ErrorKind::BrokenPipe, "BrokenPipe", "broken pipe"},
      {ErrorKind::AlreadyExists, "AlreadyExists", "entity already exists"},
      {ErrorKind::WouldBlock, "WouldBlock", "operation would block"},
      {ErrorKind::NotADirectory, "NotADirectory", "not a directory"},
      {ErrorKind::IsADirectory, "IsADirectory", "is a directory"},
      {ErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty", "directory not empty"},
      {ErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem",
       "read-only filesystem or storage medium"},
      {ErrorKind::FilesystemLoop, "FilesystemLoop",
       "filesystem loop or indirection limit (e.g. symlink loop)"},
      {ErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle", "stale network file handle"},
      {ErrorKind::InvalidInput, "InvalidInput", "invalid input parameter"},
      {ErrorKind::InvalidData, "InvalidData", "invalid data"},
      {ErrorKind::TimedOut, "TimedOut", "timed out"},
      {ErrorKind::WriteZero, "WriteZero", "write zero"},
      {ErrorKind::StorageFull, "StorageFull", "no storage space"},
      {ErrorKind::NotSeekable, "NotSeekable", "seek on unseekable file"},
      {ErrorKind::QuotaExceeded, "QuotaExceeded", "quota exceeded"},
      {ErrorKind::FileTooLarge, "FileTooLarge", "file too large"},
      {ErrorKind::ResourceBusy, "ResourceBusy", "resource busy"},
      {ErrorKind::ExecutableFileBusy, "ExecutableFileBusy", "executable file busy"},
      {ErrorKind::Deadlock, "Deadlock", "deadlock"},
      {ErrorKind::CrossesDevices, "CrossesDevices", "cross-device link or rename"},
      {ErrorKind::TooManyLinks, "TooManyLinks", "too many links"},
      {ErrorKind::InvalidFilename, "InvalidFilename", "invalid filename"},
      {ErrorKind::ArgumentListTooLong, "ArgumentListTooLong", "argument list too long"},
      {ErrorKind::Interrupted, "Interrupted", "operation interrupted"},
      {ErrorKind::Unsupported, "Unsupported", "unsupported"},
      {ErrorKind::UnexpectedEof, "UnexpectedEof", "unexpected end of file"},
      {ErrorKind::OutOfMemory, "OutOfMemory", "out of memory"},
      {ErrorKind::InProgress, "InProgress", "in progress"},
      {ErrorKind::Other, "Other", "other error"},
      {ErrorKind::Uncategorized, "Uncategorized", "uncategorized error"},
  };
  // Catches a kind that was added to the enum without a row, which the loop below could not notice
  // by itself.
  ASSERT_EQ(std::size(kinds), orva::io::ERROR_KIND_COUNT);
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const KindText& k = kinds[i];
    SCOPED_TRACE(k.name);
    EXPECT_EQ(static_cast<size_t>(k.kind), i);
    EXPECT_EQ(s(orva::io::error_kind_name(k.kind)), k.name);
    EXPECT_EQ(s(orva::io::error_kind_description(k.kind)), k.description);
    Error e = Error::from_kind(k.kind);
    // The kind's number takes the upper half and the tag is 3. NotFound, at index 0, gives the
    // word 3, and PermissionDenied, at index 1, gives 0x0000000100000003.
    EXPECT_EQ(e.word(), (static_cast<uint64_t>(i) << 32) | 3);
    EXPECT_EQ(e.tag(), Error::Tag::Simple);
    EXPECT_EQ(e.kind(), k.kind);
    EXPECT_TRUE(e.raw_os_error().is_none());
    // Interruption is recognised from the kind as well as from the EINTR code, so a retry loop can
    // treat both forms alike.
    EXPECT_EQ(e.is_interrupted(), k.kind == ErrorKind::Interrupted);
    EXPECT_TRUE(e.source().is_none());
  }
}

// Static messages pair a fixed kind with a fixed text. The test checks the stored text first, then
// that an error built from the message reports the same kind.
TEST(IoError, StaticMessageForm) {
  struct MessageCase {
    const orva::io::StaticMessage* msg;
    ErrorKind kind;
    const char* text;
  };
  const MessageCase table[] = {
      {&messages::INVALID_UTF8, ErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {&messages::FAILED_TO_FILL_WHOLE_BUFFER, ErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {&messages::FILE_NAME_NUL, ErrorKind::InvalidInput,
       "file name contained an unexpected NUL byte"},
      {&messages::READ_BUFFER_ALLOC, ErrorKind::OutOfMemory, "failed to allocate read buffer"},
      {&messages::NOT_UNIX_SOCKET, ErrorKind::InvalidInput,
       "file descriptor did not correspond to a Unix socket"},
      {&messages::INVALID_TIMESTAMP, ErrorKind::InvalidData, "invalid timestamp"},
      {&messages::NUL_IN_PROVIDED_DATA, ErrorKind::InvalidInput, "nul byte found in provided data"},
      {&messages::ZERO_DURATION_TIMEOUT, ErrorKind::InvalidInput,
       "cannot set a 0 duration timeout"},
      {&messages::NO_ERROR_AFTER_POLLHUP, ErrorKind::Uncategorized, "no error set after POLLHUP"},
      {&messages::CONNECTION_TIMED_OUT, ErrorKind::TimedOut, "connection timed out"},
      {&messages::INVALID_STACK_SIZE, ErrorKind::InvalidInput, "invalid stack size"},
      {&messages::CREATION_TIME_FILESYSTEM, ErrorKind::Unsupported,
       "creation time is not available for the filesystem"},
      {&messages::CREATION_TIME_PLATFORM, ErrorKind::Unsupported,
       "creation time is not available on this platform currently"},
      {&messages::FAILED_TO_WRITE_BUFFERED, ErrorKind::WriteZero,
       "failed to write the buffered data"},
      {&messages::FAILED_TO_WRITE_WHOLE_BUFFER, ErrorKind::WriteZero,
       "failed to write whole buffer"},
      {&messages::COPY_SOURCE_NOT_FILE, ErrorKind::InvalidInput,
       "the source path is neither a regular file nor a symlink to a regular file"},
      {&messages::COPY_SAME_FILE, ErrorKind::InvalidInput,
       "the source and destination are the same file"},
      {&messages::INVALID_PORT, ErrorKind::InvalidInput, "invalid port value"},
      {&messages::INVALID_SOCKET_ADDRESS, ErrorKind::InvalidInput, "invalid socket address"},
      {&messages::NO_PROC_SELF_EXE, ErrorKind::Uncategorized,
       "no /proc/self/exe available. Is /proc mounted?"},
      {&messages::UNKNOWN_THREAD_COUNT, ErrorKind::NotFound,
       "the number of hardware threads is not known for the target platform"},
      {&messages::PATH_INTERIOR_NUL, ErrorKind::InvalidInput,
       "paths must not contain interior null bytes"},
      {&messages::PATH_TOO_LONG_SUN_LEN, ErrorKind::InvalidInput,
       "path must be shorter than SUN_LEN"},
      {&messages::INVALID_ARGUMENT, ErrorKind::InvalidInput, "invalid argument"},
      {&messages::NO_PIDFD, ErrorKind::Uncategorized, "no pidfd was created."},
      {&messages::DATA_CONTAINS_NUL, ErrorKind::InvalidInput, "data provided contains a nul byte"},
  };
  for (const MessageCase& c : table) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(s(c.msg->message), c.text);
    Error e = Error::from_static_message(*c.msg);
    // The word is the message's own address, with no copy made, so the StaticMessage has to
    // outlive any error that refers to it.
    EXPECT_EQ(e.word(), reinterpret_cast<uint64_t>(c.msg));
    // The tag of this form is 0, so the address must have its two low bits clear. That requires
    // the message objects to be aligned to at least four bytes; otherwise the address would read
    // as another form.
    EXPECT_EQ(e.word() & 3, 0u);
    EXPECT_EQ(e.tag(), Error::Tag::SimpleMessage);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_TRUE(e.raw_os_error().is_none());
    EXPECT_FALSE(e.is_interrupted());
    EXPECT_TRUE(e.source().is_none());
  }
}

// A custom payload that records its destruction and its own source.
struct Probe {
  // Points at a counter owned by the test. The counter must outlive the payload, because dropping
  // the payload writes through this pointer.
  int* drops;
  // Known contents beyond the first field, so a test can read pad[2] back and see that the
  // downcast reached the real object.
  uint64_t pad[3];
};
// Serves only as a recognisable address; its value is not read.
int g_source_target;
// Counts the destruction and nothing more. Probe has a trivial destructor, so no other cleanup of
// the object itself is needed here.
void probe_drop(void* p) { ++*static_cast<Probe*>(p)->drops; }
// Gives a non-null data pointer with a null vtable. The result can be compared by address, but no
// method may be called through it.
orva::error::DynError probe_source(const void*) {
  return orva::error::DynError{&g_source_target, nullptr};
}
// Both pointers null stand for no error, which is how the cause slot reports that it is empty.
orva::error::DynError probe_none(const void*) { return orva::error::DynError{nullptr, nullptr}; }
// Writes straight to the formatter, so width and precision given in a placeholder have no effect
// on this payload.
orva::fmt::Result probe_display(const void*, orva::fmt::Formatter& f) {
  return f.write_str("probe display");
}
orva::fmt::Result probe_debug(const void*, orva::fmt::Formatter& f) {
  return f.write_str("ProbeDebug");
}
// Reports the concrete type behind the erased pointer. The downcast checks ask once for Probe and
// once for int against this identity.
orva::error::TypeId probe_type_id(const void*) { return orva::error::type_id_of<Probe>(); }
Str probe_description(const void*) { return orva::error::DEFAULT_DESCRIPTION; }
// The entries are matched by position. Debug comes before display and the two share a signature,
// as do probe_source and probe_none, so swapping either pair would still compile and would show up
// only in the tests.
const orva::error::ErrorVTable PROBE_TABLE = {
    &probe_drop,   sizeof(Probe),  alignof(Probe),     &probe_debug, &probe_display,
    &probe_source, &probe_type_id, &probe_description, &probe_none,  nullptr};

// Builds the payload in memory from the library's allocator, using the same size and alignment
// that PROBE_TABLE states. The caller owns the returned box and must pass it to an Error or to
// drop_box, or the payload leaks.
orva::error::BoxDynError make_probe(int* drops) {
  void* mem = orva::alloc::alloc({sizeof(Probe), alignof(Probe)});
  auto* p = new (mem) Probe{drops, {1, 2, 3}};
  return {p, &PROBE_TABLE};
}

// Follows one counter through two payloads. The first is destroyed with its Error after a move,
// the second is taken out and dropped by hand, so the count goes 0, 1, 2.
TEST(IoError, CustomFormOwnsAndDestroysItsPayload) {
  int drops = 0;
  {
    Error e = Error::_new(ErrorKind::Other, make_probe(&drops));
    EXPECT_EQ(e.tag(), Error::Tag::Custom);
    // Custom errors use tag 1, which completes the set beside 0 for messages, 2 for OS codes and 3
    // for bare kinds.
    EXPECT_EQ(e.word() & 3, 1u);
    EXPECT_EQ(e.kind(), ErrorKind::Other);
    EXPECT_EQ(e.custom_record()->kind, ErrorKind::Other);
    EXPECT_EQ(e.custom_record()->error.vtable, &PROBE_TABLE);
    EXPECT_TRUE(e.raw_os_error().is_none());
    ASSERT_TRUE(e.get_ref().is_some());
    EXPECT_EQ(e.get_ref()->vtable, &PROBE_TABLE);
    // source forwards to the object's own source, not the object.
    ASSERT_TRUE(e.source().is_some());
    // Only the address is compared, since probe_source supplies no vtable for this object.
    EXPECT_EQ(e.source()->data, &g_source_target);
    EXPECT_TRUE(e.cause().is_none());
    Probe* p = e.downcast_ref<Probe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pad[2], 3u);
    // Asking for a type the payload does not have yields null instead of a reinterpreted pointer.
    EXPECT_EQ(e.downcast_ref<int>(), nullptr);
    // Moving hands over ownership without destroying.
    Error moved = std::move(e);
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(moved.kind(), ErrorKind::Other);
  }
  // Both e and moved have gone out of scope by now, yet the count is 1. A moved-from error that
  // still held the record would have dropped it a second time.
  EXPECT_EQ(drops, 1);

  Error interrupted = Error::_new(ErrorKind::Interrupted, make_probe(&drops));
  EXPECT_TRUE(interrupted.is_interrupted());
  // Taking the object out frees only the record.
  auto taken = std::move(interrupted).into_inner();
  ASSERT_TRUE(taken.is_ok());
  EXPECT_EQ(drops, 1);
  // The box now belongs to the test, so nothing else will destroy the payload. This call raises
  // the count from 1 to 2, and the box must not be used afterwards.
  orva::error::drop_box(taken.value());
  EXPECT_EQ(drops, 2);

  // Without a custom object there is nothing to take out, so into_inner returns the original error
  // in the failure branch. Comparing the words shows that it came back unchanged.
  auto back = Error::from_kind(ErrorKind::NotFound).into_inner();
  ASSERT_TRUE(back.is_err());
  EXPECT_EQ(back.error().word(), Error::from_kind(ErrorKind::NotFound).word());
  EXPECT_TRUE(Error::from_raw_os_error(2).downcast_ref<Probe>() == nullptr);
}

// A result without a value needs no separate flag: zero means success, and any other word is the
// error itself. This works because the tags 1, 2 and 3 and a non-null message address all keep an
// error's word from being zero.
TEST(IoError, UnitResultIsTheWordAlone) {
  static_assert(sizeof(orva::io::Result<void>) == 8);
  orva::io::Result<void> ok;
  EXPECT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.word(), 0u);
  orva::io::Result<void> bad = orva::Err{Error::from_raw_os_error(EPIPE)};
  EXPECT_TRUE(bad.is_err());
  // On Linux EPIPE is 32, so the expected word is 0x0000002000000002, identical to that of the
  // bare Error.
  EXPECT_EQ(bad.word(), (uint64_t{EPIPE} << 32) | 2);
  EXPECT_EQ(bad.error().kind(), ErrorKind::BrokenPipe);
  int drops = 0;
  {
    orva::io::Result<void> custom = orva::Err{Error::_new(ErrorKind::Other, make_probe(&drops))};
    EXPECT_TRUE(custom.is_err());
    orva::io::Result<void> moved = std::move(custom);
    // Reading custom after the move is deliberate. The move leaves it in the success state, so its
    // destructor has no payload to drop and the count ends at 1.
    EXPECT_TRUE(custom.is_ok());
    EXPECT_EQ(drops, 0);
  }
  EXPECT_EQ(drops, 1);
  // A result with a value converts from a plain int, while an error has to be wrapped in Err,
  // which keeps the two cases apart at the call site.
  orva::io::Result<int> value = 7;
  EXPECT_TRUE(value.is_ok());
  EXPECT_EQ(value.value(), 7);
  orva::io::Result<int> failed = orva::Err{Error::from_kind(ErrorKind::WouldBlock)};
  EXPECT_EQ(failed.error().kind(), ErrorKind::WouldBlock);
}

// Display through a placeholder, with options the forms treat differently.
std::string display(const Error& e) { return orva_test::render(ORVA_FORMAT_ARGS("{}", e)); }
// Asks for right alignment in 22 columns, so a form that honours padding shows leading spaces and
// one that writes raw text does not.
std::string display_padded(const Error& e) {
  return orva_test::render(ORVA_FORMAT_ARGS("{:>22}", e));
}

// Fetches the expected text from the C library itself. The return value is ignored because glibc
// reports an unknown code as an error yet still writes "Unknown error N" into the buffer, and the
// table contains such codes.
std::string glibc_text(int code) {
  char buf[256];
  xpg_strerror_r(code, buf, sizeof buf);
  return buf;
}

// Builds the expected string from glibc_text plus the number in parentheses, so the table part
// does not depend on the wording of the installed C library.
TEST(IoErrorDisplay, OsCodesShowTheCLibraryText) {
  for (const ErrnoCase& c : ERRNO_TABLE) {
    SCOPED_TRACE(c.code);
    std::string want = glibc_text(c.code) + " (os error " + std::to_string(c.code) + ")";
    EXPECT_EQ(display(Error::from_raw_os_error(c.code)), want);
    // No padding applies to the OS form.
    EXPECT_EQ(display_padded(Error::from_raw_os_error(c.code)), want);
  }
  // Literal strings back up the loop, whose expected text comes from the same C library function.
  // They rely on untranslated messages.
  EXPECT_EQ(display(Error::from_raw_os_error(2)), "No such file or directory (os error 2)");
  EXPECT_EQ(display(Error::from_raw_os_error(-1)), "Unknown error -1 (os error -1)");
  EXPECT_EQ(orva::sys::pal::unix::os::error_string(ENOENT), orva::Str("No such file or directory"));
}

TEST(IoErrorDisplay, EachForm) {
  EXPECT_EQ(display(Error::from_kind(ErrorKind::NotFound)), "entity not found");
  // The bare kind is written raw; the static message is padded.
  EXPECT_EQ(display_padded(Error::from_kind(ErrorKind::Deadlock)), "deadlock");
  EXPECT_EQ(display(Error::from_static_message(messages::DATA_CONTAINS_NUL)),
            "data provided contains a nul byte");
  // The text has 18 characters, so a width of 22 puts four spaces in front.
  EXPECT_EQ(display_padded(Error::from_static_message(messages::INVALID_PORT)),
            "    invalid port value");
  // Precision applies before width: seven characters leave "invalid", then left alignment in ten
  // columns adds three spaces behind it.
  EXPECT_EQ(orva_test::render(
                ORVA_FORMAT_ARGS("[{:<10.7}]", Error::from_static_message(messages::INVALID_PORT))),
            "[invalid   ]");
  int drops = 0;
  {
    Error custom = Error::_new(ErrorKind::Other, make_probe(&drops));
    EXPECT_EQ(display(custom), "probe display");
  }
  EXPECT_EQ(drops, 1);
}

// Repeats the same write with four different failure settings. If the error's display ignored a
// failed write and carried on, one of the rounds could end in success.
TEST(IoErrorDisplay, FailingSinkPropagates) {
  for (int fail_at = 0; fail_at < 4; ++fail_at) {
    // Inside this loop the name s is the sink and hides the helper function s.
    orva_test::StringSink s;
    s.fail_at = fail_at;
    Error e = Error::from_raw_os_error(EACCES);
    orva::fmt::Result r = orva::fmt::write(orva::fmt::Write::of(s), ORVA_FORMAT_ARGS("{}", e));
    EXPECT_TRUE(r.is_err()) << fail_at;
  }
}

}  // namespace

#include <signal.h>

#include "support/child.hpp"

namespace {

using orva_test::ChildSpec;
using orva_test::program_path;
using orva_test::run_child;

// Allocation failure aborts the process, so the case runs in a child with the fault-injecting
// preload. The payload already exists when its record cannot be allocated, and it must be
// destroyed before the abort.
TEST(IoErrorFailure, RecordAllocationFailureDropsThePayloadFirst) {
#ifdef ORVA_SANITIZED
  // GTEST_SKIP returns from the test body, so the code below still compiles in sanitized builds
  // but does not run.
  GTEST_SKIP() << "the allocation interposer does not combine with the sanitizer's allocator";
#endif
  ChildSpec spec{.program = program_path("io_error_probe"), .args = {"custom_oom"}};
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_ALLOC_FAIL_AFTER", "0"}};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << r.err;
  size_t dropped = r.err.find("payload dropped\n");
  // The 24 bytes fit a record of a two-pointer error box, 16 bytes, and the kind, padded to
  // eight-byte alignment. Changing the record's layout changes this text.
  size_t report = r.err.find("memory allocation of 24 bytes failed");
  ASSERT_NE(dropped, std::string::npos) << r.err;
  ASSERT_NE(report, std::string::npos) << r.err;
  // Both messages go to the same stderr capture, so their offsets give the order in which they
  // were written.
  EXPECT_LT(dropped, report);
  EXPECT_EQ(r.err.find("returned"), std::string::npos);
}

// Forces the return value of the C library's message lookup through the environment. Negative
// values must end in a panic with a nonzero exit, not in an error text made from an unfilled
// buffer.
TEST(IoErrorFailure, NegativeStrerrorResultPanics) {
  for (const char* ret : {"-1", "-22"}) {
    ChildSpec spec{.program = program_path("io_error_probe"), .args = {"strerror"}};
    spec.fault_preload = true;
    spec.env = {{"ORVA_FAULT_STRERROR", ret}};
    auto r = run_child(spec);
    EXPECT_NE(r.err.find("strerror_r failure"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("returned"), std::string::npos) << r.err;
    EXPECT_NE(r.exit_code, 0);
  }
  // A positive result is not a failure: glibc's own text is shown.
  ChildSpec spec{.program = program_path("io_error_probe"), .args = {"strerror"}};
  // Same program, mode and preload as in the loop, with only the forced value changed, so a
  // different outcome comes from that value.
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_STRERROR", "34"}};
  auto r = run_child(spec);
  EXPECT_EQ(r.exit_code, 4) << r.err;
}

}  // namespace

#include <orva/boxed/string_error.hpp>
#include <orva/fmt/builders.hpp>

namespace {

std::string debug(const Error& e) { return orva_test::render(ORVA_FORMAT_ARGS("{:?}", e)); }
// The alternate flag spreads the output over lines, with four spaces per level and a comma after
// the last field too.
std::string pretty(const Error& e) { return orva_test::render(ORVA_FORMAT_ARGS("{:#?}", e)); }

// Compares the compact and the spread-out debug form for the whole errno table. The kind is shown
// by its name, as in NotFound, and not by its description.
TEST(IoErrorDebug, OsCodeTable) {
  for (const ErrnoCase& c : ERRNO_TABLE) {
    SCOPED_TRACE(c.code);
    Error e = Error::from_raw_os_error(c.code);
    std::string text = glibc_text(c.code);
    // The expected string places the message between quotes unchanged. Debug output escapes quotes
    // and backslashes, so a message containing one would make the comparison itself wrong; the
    // test stops here in that case.
    ASSERT_EQ(text.find_first_of("\"\\"), std::string::npos);
    std::string kind = s(orva::io::error_kind_name(c.kind));
    std::string code = std::to_string(c.code);
    EXPECT_EQ(debug(e), "Os { code: " + code + ", kind: " + kind + ", message: \"" + text + "\" }");
    EXPECT_EQ(pretty(e), "Os {\n    code: " + code + ",\n    kind: " + kind + ",\n    message: \"" +
                             text + "\",\n}");
    // A reference renders the same.
    const Error& ref = e;
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", ref)), debug(e));
  }
  EXPECT_EQ(debug(Error::from_raw_os_error(2)),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

// Each form has its own outer shape: Kind(...) for a bare kind, Error for a static message and
// Custom for an owned payload, whose own debug output is nested inside.
TEST(IoErrorDebug, EachForm) {
  EXPECT_EQ(debug(Error::from_kind(ErrorKind::NotFound)), "Kind(NotFound)");
  EXPECT_EQ(pretty(Error::from_kind(ErrorKind::NotFound)), "Kind(\n    NotFound,\n)");
  EXPECT_EQ(debug(Error::from_static_message(messages::DATA_CONTAINS_NUL)),
            "Error { kind: InvalidInput, message: \"data provided contains a nul byte\" }");
  EXPECT_EQ(pretty(Error::from_static_message(messages::INVALID_TIMESTAMP)),
            "Error {\n    kind: InvalidData,\n    message: \"invalid timestamp\",\n}");
  int drops = 0;
  {
    Error custom = Error::_new(ErrorKind::TimedOut, make_probe(&drops));
    EXPECT_EQ(debug(custom), "Custom { kind: TimedOut, error: ProbeDebug }");
  }
  EXPECT_EQ(drops, 1);
  // The kind alone: debug is the name, display the description.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}|{}|{:>10}", ErrorKind::WouldBlock,
                                               ErrorKind::Other, ErrorKind::Deadlock)),
            "WouldBlock|other error|  deadlock");
}

// Covers errors built from text, from the copy made at construction to the string object taken out
// at the end.
TEST(IoErrorCustomText, DisplayDebugAndPayload) {
  struct Case {
    const char* text;
    const char* debug_text;
  };
  // The second column is the quoted debug form. Quotes, backslashes and newlines are escaped, the
  // UTF-8 bytes of printable letters and symbols stay as they are, and an empty text still shows
  // its two quotes.
  const Case cases[] = {
      {"plain words", "\"plain words\""},
      {"quote \" and backslash \\ and\nnewline", "\"quote \\\" and backslash \\\\ and\\nnewline\""},
      {"", "\"\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    Error e = Error::new_(ErrorKind::InvalidInput, Str(text));
    // The text is copied, not borrowed.
    text.assign(text.size(), '#');
    EXPECT_EQ(e.tag(), Error::Tag::Custom);
    EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(display(e), c.text);
    EXPECT_EQ(debug(e), std::string("Custom { kind: InvalidInput, error: ") + c.debug_text + " }");
    EXPECT_EQ(pretty(e), std::string("Custom {\n    kind: InvalidInput,\n    error: ") +
                             c.debug_text + ",\n}");
    // Text passed to new_ is stored as a StringError, so this is the type to ask for when reading
    // the payload back.
    auto* payload = e.downcast_ref<orva::boxed::StringError>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->text, Str::from_cstr(c.text));
    EXPECT_TRUE(e.source().is_none());
    EXPECT_TRUE(e.cause().is_none());
    // Calls through the raw table entry, as the Error type itself is not asked for a description
    // here.
    auto obj = *e.get_ref();
    EXPECT_EQ(s(obj.vtable->description(obj.data)), "description() is deprecated; use Display");
  }
  // Display pads like text; the kind is not shown.
  Error e = Error::new_(ErrorKind::Other, "short");
  // Five characters in a width of nine leave four spaces, split two and two. Text payloads honour
  // the options, unlike the probe payload.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("[{:^9}]", e)), "[  short  ]");
  // Taking the object out leaves an owned string error.
  auto taken = std::move(e).into_inner();
  ASSERT_TRUE(taken.is_ok());
  // The box holds an untyped pointer, so this cast has no check of its own. It is valid because
  // the error was built from text, which the downcast in the loop shows is stored as StringError.
  auto* se = static_cast<orva::boxed::StringError*>(taken.value().data);
  EXPECT_EQ(se->text, Str("short"));
  // After into_inner the test owns the object, and se dangles once this call returns.
  orva::error::drop_box(taken.value());
}

}  // namespace

namespace {

// Passes a library error object instead of text. The payload keeps its own display and debug
// output, and in the spread-out form its inner level is indented by eight spaces because it is
// nested inside the Custom fields.
TEST(IoErrorCustomTryFromInt, DisplayDebugAndPayload) {
  Error e = Error::new_(ErrorKind::InvalidInput, orva::num::error::TryFromIntError{});
  EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(display(e), "out of range integral type conversion attempted");
  EXPECT_EQ(debug(e), "Custom { kind: InvalidInput, error: TryFromIntError(()) }");
  EXPECT_EQ(
      pretty(e),
      "Custom {\n    kind: InvalidInput,\n    error: TryFromIntError(\n        (),\n    ),\n}");
  EXPECT_NE(e.downcast_ref<orva::num::error::TryFromIntError>(), nullptr);
  // The object is stored under its own type and not turned into a string first, so asking for
  // StringError must give null.
  EXPECT_EQ(e.downcast_ref<orva::boxed::StringError>(), nullptr);
}

}  // namespace
