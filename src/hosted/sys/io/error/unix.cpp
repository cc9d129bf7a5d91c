// Linux error numbers (x86-64 values) to error kinds.
#include <errno.h>

#include <orva/sys/io/error/unix.hpp>
#include <orva/io/error.hpp>

namespace orva::sys::io::error::unix {

using orva::io::ErrorKind;

// Maps a saved error number to a portable kind. It never reads errno itself, so the caller must
// pass the code it captured. Numbers can share a kind: EPERM and EACCES both give
// PermissionDenied, so code that must tell them apart needs the raw number.
ErrorKind decode_error_kind(i32 code) {
  switch (code) {
    case EPERM:
    case EACCES:
      return ErrorKind::PermissionDenied;
    case ENOENT:
      return ErrorKind::NotFound;
    case EINTR:
      return ErrorKind::Interrupted;
    case E2BIG:
      return ErrorKind::ArgumentListTooLong;
    // EWOULDBLOCK is the same number on Linux, so a case of its own would be a duplicate label and
    // would not compile.
    case EAGAIN:
      return ErrorKind::WouldBlock;
    case ENOMEM:
      return ErrorKind::OutOfMemory;
    case EBUSY:
      return ErrorKind::ResourceBusy;
    case EEXIST:
      return ErrorKind::AlreadyExists;
    case EXDEV:
      return ErrorKind::CrossesDevices;
    case ENOTDIR:
      return ErrorKind::NotADirectory;
    case EISDIR:
      return ErrorKind::IsADirectory;
    case EINVAL:
      return ErrorKind::InvalidInput;
    case ETXTBSY:
      return ErrorKind::ExecutableFileBusy;
    case EFBIG:
      return ErrorKind::FileTooLarge;
    case ENOSPC:
      return ErrorKind::StorageFull;
    case ESPIPE:
      return ErrorKind::NotSeekable;
    case EROFS:
      return ErrorKind::ReadOnlyFilesystem;
    case EMLINK:
      return ErrorKind::TooManyLinks;
    case EPIPE:
      return ErrorKind::BrokenPipe;
    // EDEADLOCK is the same number on x86-64 and lands here too.
    case EDEADLK:
      return ErrorKind::Deadlock;
    case ENAMETOOLONG:
      return ErrorKind::InvalidFilename;
    case ENOSYS:
    // ENOTSUP shares the number of EOPNOTSUPP on Linux, so it is covered as well.
    case EOPNOTSUPP:
      return ErrorKind::Unsupported;
    case ENOTEMPTY:
      return ErrorKind::DirectoryNotEmpty;
    // Comes from too many links in a path, and also from opening a link with O_NOFOLLOW.
    case ELOOP:
      return ErrorKind::FilesystemLoop;
    case EADDRINUSE:
      return ErrorKind::AddrInUse;
    case EADDRNOTAVAIL:
      return ErrorKind::AddrNotAvailable;
    case ENETDOWN:
      return ErrorKind::NetworkDown;
    case ENETUNREACH:
      return ErrorKind::NetworkUnreachable;
    case ECONNABORTED:
      return ErrorKind::ConnectionAborted;
    case ECONNRESET:
      return ErrorKind::ConnectionReset;
    case ENOTCONN:
      return ErrorKind::NotConnected;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case ECONNREFUSED:
      return ErrorKind::ConnectionRefused;
    case EHOSTUNREACH:
      return ErrorKind::HostUnreachable;
    case EINPROGRESS:
      return ErrorKind::InProgress;
    case ESTALE:
      return ErrorKind::StaleNetworkFileHandle;
    case EDQUOT:
      return ErrorKind::QuotaExceeded;
    // Takes every number not listed above, including 0 and negative codes, so the function returns
    // a kind for any input.
    default:
      return ErrorKind::Uncategorized;
  }
}

}  // namespace orva::sys::io::error::unix
