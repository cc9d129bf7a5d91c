// The body of text debug forms, shared by the debug views of texts, chunks
// and byte strings: unescaped runs go out with one write each.
#pragma once

#include <orva/char/escape.hpp>
#include <orva/fmt.hpp>

namespace orva::fmt::detail {

ORVA_HIDDEN Result write_escaped_text(Formatter& f, Str s, char_::EscapeDebugExtArgs args);

}  // namespace orva::fmt::detail
