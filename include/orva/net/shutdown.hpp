// Which halves of a connection `shutdown` closes.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::net {

enum class Shutdown : u8 { Read = 0, Write = 1, Both = 2 };

}  // namespace orva::net

namespace orva::fmt {
// The variant name: Read, Write, Both.
template <>
struct Debug<net::Shutdown> {
  static Result fmt(const net::Shutdown& s, Formatter& f) {
    switch (s) {
      case net::Shutdown::Read:
        return f.write_str("Read");
      case net::Shutdown::Write:
        return f.write_str("Write");
      case net::Shutdown::Both:
        break;
    }
    return f.write_str("Both");
  }
};
}  // namespace orva::fmt
