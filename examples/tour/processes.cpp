// Child processes: a command described, printed as the shell line it
// stands for, run with its output collected, and its exit status read.
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/process.hpp>
#include <orva/str/converts.hpp>

void tour_processes() {
  using orva::io::stdio::_print;
  using orva::process::Command;

  Command greet("/bin/sh");
  greet.arg("-c")
      .arg("echo \"hello from $WHO\"; echo 'to stderr' >&2; exit 3")
      .env("WHO", "a child");
  _print(ORVA_FORMAT_ARGS("command: {:?}\n", greet));
  auto out = greet.output();
  if (out.is_ok()) {
    orva::process::Output& o = out.value();
    auto text = orva::str::from_utf8(orva::Bytes(o.stdout.data(), o.stdout.len()));
    _print(ORVA_FORMAT_ARGS("  {} with stdout {:?} and {} bytes of stderr\n", o.status,
                            text.value(), o.stderr.len()));
  }

  // A child that is killed reports the signal by name.
  Command sleeper("sleep");
  sleeper.arg("10");
  auto child = sleeper.spawn();
  if (child.is_ok()) {
    (void)child.value().kill();
    auto status = child.value().wait();
    _print(ORVA_FORMAT_ARGS("  sleep ended with {}\n", status.value()));
  }

  auto missing = Command("orva-tour-no-such-program").status();
  _print(ORVA_FORMAT_ARGS("  a missing program: {}\n", missing.error()));
}
