// Renders a formatting request into a std::string, for tests of display and
// debug forms: orva_test::show<"{:>8?}">(value).
#pragma once

#include <string>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>

#include "support/sink.hpp"

namespace orva_test {

template <orva::fmt::request::Literal F, typename... A>
std::string show(const A&... a) {
  StringSink sink;
  if (orva::fmt::write(orva::fmt::Write::of(sink), orva::fmt::format_args<F>(a...)).is_err())
    sink.out += "<fmt::Error>";
  return sink.out;
}

}  // namespace orva_test
