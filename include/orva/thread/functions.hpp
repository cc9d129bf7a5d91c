// Thread functions that block.
#pragma once

#include <orva/config.hpp>

namespace orva::thread::functions {

// Held across a stretch that must not unwind (parking): destroying an armed
// guard is the fatal report "an irrecoverable error occurred while
// synchronizing threads". `disarm` at the end of the stretch.
class PanicGuard {
 public:
  PanicGuard() = default;
  PanicGuard(const PanicGuard&) = delete;
  PanicGuard& operator=(const PanicGuard&) = delete;
  ~PanicGuard() {
    if (armed_) fire();
  }
  void disarm() { armed_ = false; }
  ORVA_EXPORT ORVA_NORETURN ORVA_COLD static void fire();

 private:
  bool armed_ = true;
};

}  // namespace orva::thread::functions
