#include <orva/thread/functions.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::thread::functions {

void PanicGuard::fire() {
  rt::report_fatal_and_abort("an irrecoverable error occurred while synchronizing threads");
}

}  // namespace orva::thread::functions
