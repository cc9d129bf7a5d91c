// Debug forms of the file types: the ls-style mode, permissions, file types,
// open options, lock errors and open descriptors.
#include <fcntl.h>

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::sys::fs::unix {

namespace {

// "/proc/self/fd/" and the number in decimal, minus sign kept.
usize proc_fd_path(RawFd fd, char* out) {
  static constexpr char prefix[] = "/proc/self/fd/";
  // The terminating NUL is not counted, which leaves 14 characters.
  usize n = sizeof prefix - 1;
  __builtin_memcpy(out, prefix, n);
  // Widened before the negation, since negating the smallest int would overflow in its own type.
  i64 v = fd;
  if (v < 0) {
    out[n++] = '-';
    v = -v;
  }
  char d[12];
  usize k = 0;
  // Digits come out lowest first and are then copied backwards: 42 is stored as '2', '4' and
  // written as "42". The do loop makes sure that 0 still yields one digit.
  do d[k++] = static_cast<char>('0' + v % 10), v /= 10;
  while (v != 0);
  while (k != 0) out[n++] = d[--k];
  return n;
}

}  // namespace

orva::fmt::Result debug_path_fd(RawFd fd, orva::fmt::Formatter& f, Str name) {
  auto b = f.debug_struct(name);
  b.field("fd", fd);
  // Large enough for a 32-bit descriptor: 14 prefix characters, a sign and ten digits make 25. The
  // text is passed on with its length, so no terminator is needed.
  char buf[32];
  usize n = proc_fd_path(fd, buf);
  auto path = readlink(orva::path::Path::from_bytes(Bytes(buf, n)));
  // Details are best effort: if the link cannot be read, for instance because /proc is not
  // mounted, the field is left out and formatting goes on.
  if (path.is_ok()) b.field("path", path.value());
  int mode = ::fcntl(fd, F_GETFL);
  static constexpr bool T = true, F = false;
  if (mode != -1) {
    // The access mode is a small number, not a set of flags. O_RDONLY is 0, so it can only be
    // recognised by comparing the masked value; an unlisted value prints neither field.
    switch (mode & O_ACCMODE) {
      case O_RDONLY:
        b.field("read", T).field("write", F);
        break;
      case O_WRONLY:
        b.field("read", F).field("write", T);
        break;
      case O_RDWR:
        b.field("read", T).field("write", T);
        break;
      default:
        break;
    }
  }
  return b.finish();
}

}  // namespace orva::sys::fs::unix

namespace orva::fmt {

using namespace sys::fs::unix;

// Writes the octal number, then the ls-style letters if the type is known. 0100644 becomes
// "0o100644 (-rw-r--r--)", while a bare 0644 has no type bits and becomes "0o000644".
Result Debug<Mode>::fmt(const Mode& m, Formatter& f) {
  u32 mode = m.mode;
  // The longest output is 26 characters: the "0o" prefix, eleven octal digits for 32 bits, and 13
  // for the space, parentheses, type and nine letters.
  char out[40];
  usize n = 0;
  out[n++] = '0';
  out[n++] = 'o';
  char d[12];
  usize k = 0;
  // Zero produces no digits here; the padding to six places then supplies all of them.
  for (u32 v = mode; v != 0; v >>= 3) d[k++] = static_cast<char>('0' + (v & 7));
  for (usize i = k; i < 6; ++i) out[n++] = '0';
  while (k != 0) out[n++] = d[--k];

  char type = 0;
  // Types without a case, sockets among them, leave type at 0 and get the number alone.
  switch (mode & S_IFMT_) {
    case S_IFDIR_:
      type = 'd';
      break;
    case S_IFBLK_:
      type = 'b';
      break;
    case S_IFCHR_:
      type = 'c';
      break;
    case S_IFLNK_:
      type = 'l';
      break;
    case S_IFIFO_:
      type = 'p';
      break;
    case S_IFREG_:
      type = '-';
      break;
    default:
      break;
  }
  if (type != 0) {
    auto bit = [&](u32 b, char c) { return (mode & b) ? c : '-'; };
    // The execute letter, or the special bit's letter: lower case with
    // execute, upper case without.
    auto exec = [&](u32 x, bool special, char lower, char upper) {
      if (special) return (mode & x) ? lower : upper;
      return (mode & x) ? 'x' : '-';
    };
    out[n++] = ' ';
    out[n++] = '(';
    out[n++] = type;
    out[n++] = bit(0400, 'r');
    out[n++] = bit(0200, 'w');
    // The set-user-ID bit shares the owner's execute column: 04755 shows "rws", and 04655, without
    // owner execute, shows "rwS".
    out[n++] = exec(0100, (mode & 04000) != 0, 's', 'S');
    out[n++] = bit(040, 'r');
    out[n++] = bit(020, 'w');
    out[n++] = exec(010, (mode & 02000) != 0, 's', 'S');
    out[n++] = bit(04, 'r');
    out[n++] = bit(02, 'w');
    // The sticky bit is shown for directories only: 041777 ends in "rwt", while a regular file
    // with the same bits ends in "rwx".
    out[n++] = exec(01, type == 'd' && (mode & 01000) != 0, 't', 'T');
    out[n++] = ')';
  }
  return f.write_str(Str(out, n));
}

Result Debug<FilePermissions>::fmt(const FilePermissions& p, Formatter& f) {
  Mode m{p.mode()};
  return f.debug_struct("FilePermissions").field("mode", m).finish();
}

// FIFOs, devices and sockets have all three fields false; the non-exhaustive ending signals that
// other kinds exist.
Result Debug<FileType>::fmt(const FileType& t, Formatter& f) {
  bool file = t.is_file(), dir = t.is_dir(), link = t.is_symlink();
  return f.debug_struct("FileType")
      .field("is_file", file)
      .field("is_dir", dir)
      .field("is_symlink", link)
      .finish_non_exhaustive();
}

Result Debug<OpenOptions>::fmt(const OpenOptions& o, Formatter& f) {
  Mode m{o.mode_};
  return f.debug_struct("OpenOptions")
      .field("read", o.read_)
      .field("write", o.write_)
      .field("append", o.append_)
      .field("truncate", o.truncate_)
      .field("create", o.create_)
      .field("create_new", o.create_new_)
      .field("custom_flags", o.custom_flags_)
      .field("mode", m)
      .finish();
}

Result Debug<TryLockError>::fmt(const TryLockError& e, Formatter& f) {
  if (e.is_would_block()) return Debug<Str>::fmt("WouldBlock", f);
  return Debug<io::Error>::fmt(e.io_error(), f);
}

// Gives only a fixed sentence for I/O failures; the underlying error appears in the Debug form.
Result Display<TryLockError>::fmt(const TryLockError& e, Formatter& f) {
  if (e.is_would_block())
    return f.write_str("lock acquisition failed because the operation would block");
  return f.write_str("lock acquisition failed due to I/O error");
}

}  // namespace orva::fmt
