// Formatting into a new growable string.
//
//   string::String s = fmt::to_string<"{}-{:03}">(name, n);
// Layer: allocation
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/string.hpp>

namespace orva::fmt::format {

// Renders the request into a string allocated up front by the request's
// capacity estimate. A formatting function that fails although the string
// never does panics.
ORVA_EXPORT string::String format_inner(Arguments args);

// The capacity format_inner starts from: the text length of a plain request;
// for a template, twice its literal bytes, or nothing when it begins with a
// placeholder and has under 16 literal bytes.
ORVA_EXPORT usize estimated_capacity(Arguments args);

}  // namespace orva::fmt::format

namespace orva::fmt {

template <request::Literal S, typename... A>
string::String to_string(const A&... a) {
  return format::format_inner(format_args<S>(a...));
}

}  // namespace orva::fmt
