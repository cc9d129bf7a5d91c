// Renders a formatting request into a std::string, for tests of display and
// debug forms: orva_test::show<"{:>8?}">(value).
#pragma once

#include <string>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>

namespace orva_test {

struct ShowSink {
  std::string s;
  orva::fmt::Result write_str(orva::Str t) {
    s.append(t.ptr, t.len);
    return orva::fmt::kOk;
  }
};

template <orva::fmt::request::Literal F, typename... A>
std::string show(const A&... a) {
  ShowSink sink;
  if (orva::fmt::write(orva::fmt::Write::of(sink), orva::fmt::format_args<F>(a...)).is_err())
    sink.s += "<fmt::Error>";
  return sink.s;
}

}  // namespace orva_test
