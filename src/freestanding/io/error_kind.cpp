// Both renderings of an error kind are one lookup by the kind value.
#include <orva/io/error_kind.hpp>

namespace orva::io {

namespace {

// Both texts of one kind sit in one row, so the same index serves the name and the description.
struct KindText {
  Str name;
  Str description;
};

// Rows are found by position, not by name: value 0 gives "NotFound", 13 gives "WouldBlock" and 41,
// the last, gives "Uncategorized". The order must therefore follow the numeric values of
// ErrorKind; a row moved or left out would give other kinds the wrong text, and no check here
// would notice. ERROR_KIND_COUNT fixes the length, so one row too many fails to compile.
constexpr KindText KIND_TEXTS[ERROR_KIND_COUNT] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"QuotaExceeded", "quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"InProgress", "in progress"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};

}  // namespace

// A stored kind is always below 42, so the index needs no check.
Str error_kind_description(ErrorKind kind) { return KIND_TEXTS[static_cast<u8>(kind)].description; }
// Uses the same unchecked index as the description, so a value of 42 or more would read past the
// table.
Str error_kind_name(ErrorKind kind) { return KIND_TEXTS[static_cast<u8>(kind)].name; }

}  // namespace orva::io
