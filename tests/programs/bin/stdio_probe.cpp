// Drives the standard streams for the whole-process tests. Actions, by argv[1]:
//   print         line-buffered output, a partial last line flushed at exit
//   closed_out    printing with descriptor 1 closed
//   closed_in     reading with descriptor 0 closed
//   lines         echo standard input's lines with their numbers
//   capture       a capture sink on one thread, the real stream on another
//   nested        a formatting function that prints while being captured
//   nested_stdout a formatting function that prints to standard output while
//                 its own print is on the way there (traced writes to stderr)
//   panic_in_print a formatting function panics halfway through a print
//   unbuffered    after the shutdown step every print reaches descriptor 1
//   abort         buffered output is lost by process::abort
//   exit          buffered output is flushed by process::exit
//   take_fd       standard output handed over, /dev/null in its place
//   broken_pipe   a write error panics with the stream's label
//   stderr        standard error is unbuffered
//   threads       many threads print multi-argument messages at once
//   bad_line      read_line over bytes that are not UTF-8
//   bad_all       read_to_string over bytes that are not UTF-8
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

using namespace orva;
using io::stdio::_eprint;
using io::stdio::_print;

namespace {

void raw_err(const char* s) { (void)write(2, s, std::strlen(s)); }

// Prints from inside its own formatting function.
struct Noisy {};
// Prints to standard output, and then writes its own text.
struct Chatty {};
// Panics where its text would go.
struct Failing {};

}  // namespace

namespace orva::fmt {
template <>
struct Display<Noisy> {
  static Result fmt(const Noisy&, Formatter& f) {
    _print(ORVA_FORMAT_ARGS("nested\n"));
    return f.write_str("outer");
  }
};
template <>
struct Display<Chatty> {
  static Result fmt(const Chatty&, Formatter& f) {
    _print(ORVA_FORMAT_ARGS("B{}\n", 1));
    return f.write_str("b");
  }
};
template <>
struct Display<Failing> {
  static Result fmt(const Failing&, Formatter&) { panicking::panic("no text", ORVA_LOCATION()); }
};
}  // namespace orva::fmt

namespace {

void* counting_thread(void* arg) {
  usize id = reinterpret_cast<usize>(arg);
  for (usize i = 0; i < 500; ++i) _print(ORVA_FORMAT_ARGS("{}-{}-{}\n", id, i, id));
  return nullptr;
}

void* other_thread(void*) {
  _print(ORVA_FORMAT_ARGS("from the other thread\n"));
  return nullptr;
}

i32 run(const char* action) {
  if (!std::strcmp(action, "print")) {
    _print(ORVA_FORMAT_ARGS("one {}\n", 1));
    _print(ORVA_FORMAT_ARGS("two {} ", 2));
    raw_err("[between]\n");
    _print(ORVA_FORMAT_ARGS("three\npartial"));
    return 0;
  }
  if (!std::strcmp(action, "closed_out")) {
    _print(ORVA_FORMAT_ARGS("into the void {}\n", 42));
    bool flushed = io::stdio::stdout().flush().is_ok();
    raw_err(flushed ? "flush ok\n" : "flush failed\n");
    return 0;
  }
  if (!std::strcmp(action, "closed_in")) {
    string::String line;
    auto n = io::stdio::stdin().read_line(line);
    u8 four[4];
    auto exact = io::stdio::stdin().read_exact(MutBytes(four, 4));
    Str kind = exact.is_err() ? io::error_kind_name(exact.error().kind()) : Str("none");
    _eprint(ORVA_FORMAT_ARGS("read_line={} exact_kind={}\n", n.is_ok() ? n.value() : 999, kind));
    return 0;
  }
  if (!std::strcmp(action, "lines")) {
    auto lines = io::stdio::stdin().lock().lines();
    usize i = 0;
    for (auto l = lines.next(); l.is_some(); l = lines.next()) {
      if (l->is_err()) return 3;
      ++i;
      _print(ORVA_FORMAT_ARGS("{}:{}", i, l->value().as_str()));
    }
    _print(ORVA_FORMAT_ARGS("total {}\n", i));
    return 0;
  }
  if (!std::strcmp(action, "capture")) {
    auto sink = io::stdio::OutputCapture::new_();
    auto previous = io::stdio::set_output_capture(sink);
    _print(ORVA_FORMAT_ARGS("captured {}\n", "text"));
    _eprint(ORVA_FORMAT_ARGS("captured error\n"));
    pthread_t t;
    pthread_create(&t, nullptr, other_thread, nullptr);
    pthread_join(t, nullptr);
    auto back = io::stdio::set_output_capture(None);
    _print(ORVA_FORMAT_ARGS("previous={} returned_same={}\n", previous.is_some(),
                            back.is_some() && *back == sink));
    _print(ORVA_FORMAT_ARGS("sink=[{}]\n", sink.contents().as_str()));
    return 0;
  }
  if (!std::strcmp(action, "nested")) {
    auto sink = io::stdio::OutputCapture::new_();
    (void)io::stdio::set_output_capture(sink);
    Noisy n;
    _print(ORVA_FORMAT_ARGS("value={}\n", n));
    (void)io::stdio::set_output_capture(None);
    _print(ORVA_FORMAT_ARGS("sink=[{}]\n", sink.contents().as_str()));
    return 0;
  }
  if (!std::strcmp(action, "nested_stdout")) {
    // "a" was on its way before the nested print, "c" and the rest after.
    Chatty c;
    _print(ORVA_FORMAT_ARGS("a{}c{}\n", c, 2));
    return 0;
  }
  if (!std::strcmp(action, "panic_in_print")) {
    // What was printed before the panic stays, and is completed later.
    Failing bad;
    auto r = panic::catch_unwind([&] { _print(ORVA_FORMAT_ARGS("x{}z\n", bad)); });
    if (r.is_err()) r.error().destroy();
    _print(ORVA_FORMAT_ARGS("y\n"));
    return 0;
  }
  if (!std::strcmp(action, "unbuffered")) {
    _print(ORVA_FORMAT_ARGS("x"));
    rt::cleanup();
    _print(ORVA_FORMAT_ARGS("y"));
    process::abort();
  }
  if (!std::strcmp(action, "abort")) {
    _print(ORVA_FORMAT_ARGS("lost"));
    process::abort();
  }
  if (!std::strcmp(action, "exit")) {
    _print(ORVA_FORMAT_ARGS("kept"));
    process::exit(3);
  }
  if (!std::strcmp(action, "take_fd")) {
    _print(ORVA_FORMAT_ARGS("buffered "));
    auto fd = io::stdio::stdout().take_fd();
    if (fd.is_err()) return 4;
    int raw = fd.value().as_raw_fd();
    _print(ORVA_FORMAT_ARGS("discarded\n"));
    char msg[64];
    int n = snprintf(msg, sizeof msg, "direct fd>=3:%d\n", raw >= 3 ? 1 : 0);
    (void)write(raw, msg, static_cast<size_t>(n));
    return 0;
  }
  if (!std::strcmp(action, "broken_pipe")) {
    int p[2];
    if (pipe(p) != 0) return 5;
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    _print(ORVA_FORMAT_ARGS("x\n"));
    return 6;
  }
  if (!std::strcmp(action, "eprint")) {
    _eprint(ORVA_FORMAT_ARGS("a {} b\n", 12));
    return 0;
  }
  if (!std::strcmp(action, "stderr")) {
    _eprint(ORVA_FORMAT_ARGS("no newline"));
    raw_err("|raw\n");
    return 0;
  }
  if (!std::strcmp(action, "threads")) {
    pthread_t t[8];
    for (usize i = 0; i < 8; ++i)
      pthread_create(&t[i], nullptr, counting_thread, reinterpret_cast<void*>(i));
    for (auto& x : t) pthread_join(x, nullptr);
    return 0;
  }
  if (!std::strcmp(action, "bad_line")) {
    auto in = io::stdio::stdin();
    string::String a, b;
    auto r1 = in.read_line(a);
    auto r2 = in.read_line(b);
    auto rest = string::String::from("pre:");
    auto r3 = in.read_to_string(rest);
    _print(ORVA_FORMAT_ARGS("{}[{}] {}[{}] {}[{}]\n", r1.is_ok() ? "ok" : "err", a.as_str(),
                            r2.is_ok() ? "ok" : io::error_kind_name(r2.error().kind()), b.as_str(),
                            r3.is_ok() ? "ok" : "err", rest.as_str()));
    return 0;
  }
  if (!std::strcmp(action, "bad_all")) {
    auto s = string::String::from("kept");
    auto r = io::stdio::stdin().read_to_string(s);
    _print(ORVA_FORMAT_ARGS(
        "{} [{}]\n", r.is_ok() ? Str("ok") : io::error_kind_name(r.error().kind()), s.as_str()));
    return 0;
  }
  return 100;
}

i32 zelk_main() {
  using namespace sys::args::unix::imp;
  return run(ARG_COUNT > 1 ? reinterpret_cast<const char*>(ARG_VALUES[1]) : "");
}

}  // namespace

ZELK_MAIN()
