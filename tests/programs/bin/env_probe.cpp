// Reports what the library sees of its process environment. The first
// argument chooses the report:
//   args       the debug form of args_os(), then each args() item on a line
//   args-back  args() taken from the back, one per line
//   vars       the debug form of vars_os()
//   vars-text  each vars() pair as NAME=VALUE on a line
//   exe        current_exe(): "ok PATH" or "err KIND: DISPLAY"
//   home       home_dir(): "some PATH" or "none"
//   temp       temp_dir()
#include <cstdio>
#include <cstring>
#include <string>

#include <orva/env.hpp>
#include <orva/fmt/args.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

#include "support/render.hpp"

namespace {

template <orva::fmt::request::Literal F, typename... A>
void out(const A&... a) {
  const std::string s = orva_test::show<F>(a...);
  std::fwrite(s.data(), 1, s.size(), stdout);
}

std::string text(const orva::string::String& s) { return std::string(s.as_str()); }

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva;
  const char* what = sys::args::unix::imp::ARG_COUNT > 1
                         ? reinterpret_cast<const char*>(sys::args::unix::imp::ARG_VALUES[1])
                         : "";
  if (std::strcmp(what, "args") == 0) {
    out<"{:?}\n">(env::args_os());
    auto a = env::args();
    while (auto s = a.next()) std::printf("%s\n", text(*s).c_str());
  } else if (std::strcmp(what, "args-back") == 0) {
    auto a = env::args();
    while (auto s = a.next_back()) std::printf("%s\n", text(*s).c_str());
  } else if (std::strcmp(what, "vars") == 0) {
    out<"{:?}\n">(env::vars_os());
  } else if (std::strcmp(what, "vars-text") == 0) {
    auto v = env::vars();
    while (auto p = v.next()) std::printf("%s=%s\n", text(p->name).c_str(), text(p->value).c_str());
  } else if (std::strcmp(what, "exe") == 0) {
    auto r = env::current_exe();
    if (r.is_ok())
      out<"ok {}\n">(r.value().as_path());
    else
      out<"err {:?}: {}\n">(r.error().kind(), r.error());
  } else if (std::strcmp(what, "home") == 0) {
    auto h = env::home_dir();
    if (h)
      out<"some {}\n">(h->as_path());
    else
      std::printf("none\n");
  } else if (std::strcmp(what, "temp") == 0) {
    out<"[{}]\n">(env::temp_dir().as_path());
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}

ZELK_MAIN()
