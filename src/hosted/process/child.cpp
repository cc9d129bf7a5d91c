// The public child handle: output collection and its debug forms.
#include <unistd.h>

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/fmt/option.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/str/converts.hpp>

namespace orva::process {

namespace {
// A failed read while collecting output is a failed unwrap.
void check_read(const io::Result<void>& r) {
  // Panics instead of returning, so a read failure never reaches the caller of wait_with_output as
  // an error value; only a failed wait does.
  if (r.is_err()) {
    const io::Error& e = r.error();
    result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(e), ORVA_LOCATION());
  }
}
io::Result<void> read_all(const sys::pipe::unix::AnonPipe& p, vec::Vec<u8>& buf) {
  auto r = p.read_to_end(buf);
  // The byte count of a successful read is dropped, since the length of buf already tells it.
  if (r.is_err()) return Err{r.take_error()};
  return {};
}
}  // namespace

io::Result<Output> Child::wait_with_output() && {
  // Closes our end of the child's input first. A child that reads until end of file would
  // otherwise never finish, and the reads below would wait on it forever.
  stdin.reset();
  vec::Vec<u8> out, err;
  // With both pipes open they are drained in one call: reading one to its end first could deadlock
  // once the child blocks on the other, full pipe.
  if (stdout && stderr) {
    check_read(sys::process::unix::unix::read_output(std::move(*stdout).into_inner(), out,
                                                     std::move(*stderr).into_inner(), err));
  } else if (stdout) {
    check_read(read_all(stdout->as_inner(), out));
  } else if (stderr) {
    check_read(read_all(stderr->as_inner(), err));
  }
  stdout.reset();
  stderr.reset();
  // Waiting comes after the reads, because a child blocked on writing to a full pipe cannot exit.
  auto s = handle.wait();
  if (s.is_err()) return Err{s.take_error()};
  return Output{ExitStatus(s.value()), std::move(out), std::move(err)};
}

io::Result<Output> command_output(sys::process::unix::common::Command& c) {
  auto r = c.spawn(sys::process::unix::common::Stdio::make_pipe(), false);
  if (r.is_err()) return Err{r.take_error()};
  // The child is a local consumed by the rvalue call, so its pipes and handle do not outlive this
  // function.
  Child child(std::move(r.value().first), std::move(r.value().second));
  return std::move(child).wait_with_output();
}

u32 id() { return static_cast<u32>(::getpid()); }

}  // namespace orva::process

namespace orva::os::unix::process {
u32 parent_id() { return static_cast<u32>(::getppid()); }
}  // namespace orva::os::unix::process

namespace orva::fmt {

Result Debug<process::Child>::fmt(const process::Child& c, Formatter& f) {
  return f.debug_struct("Child")
      .field("stdin", c.stdin)
      .field("stdout", c.stdout)
      .field("stderr", c.stderr)
      .finish_non_exhaustive();
}

namespace {
struct OutputBuffer {
  // Borrowed from the Output being printed, so it must not be kept beyond that fmt call.
  const vec::Vec<u8>* v;
};
}  // namespace
template <>
struct Debug<OutputBuffer> {
  static Result fmt(const OutputBuffer& b, Formatter& f) {
    Bytes bytes(b.v->data(), b.v->len());
    auto s = str::from_utf8(bytes);
    // Text is all or nothing: one invalid byte turns the whole buffer into a list of numbers, so
    // the bytes 0x68 0xFF print as [104, 255]. An empty buffer is valid UTF-8 and prints as a
    // string.
    if (s.is_ok()) return Debug<Str>::fmt(s.value(), f);
    builders::DebugList l = f.debug_list();
    for (const u8& x : b.v->as_slice()) l.entry(x);
    return l.finish();
  }
};

Result Debug<process::Output>::fmt(const process::Output& o, Formatter& f) {
  OutputBuffer out{&o.stdout}, err{&o.stderr};
  return f.debug_struct("Output")
      .field("status", o.status)
      .field("stdout", out)
      .field("stderr", err)
      .finish();
}

}  // namespace orva::fmt
