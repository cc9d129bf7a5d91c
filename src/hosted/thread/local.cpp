#include <orva/thread/local.hpp>

#include <orva/panicking.hpp>

namespace orva::thread::local {

void panic_access_error(const panic::Location& loc) {
  panicking::panic("cannot access a Thread Local Storage value during or after destruction: AccessError", loc);
}

}  // namespace orva::thread::local
