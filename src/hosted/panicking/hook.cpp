// The hook registry and running the hook.
#include <orva/panicking.hpp>

#include "hosted/panicking/hook.hpp"
#include "hosted/panicking/payload.hpp"
#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

void run_hook(panic::PanicPayload payload, const panic::Location& location, bool may_unwind, bool suppress_backtrace) {
  panic::PanicHookInfo info{payload.get(), &location, may_unwind, suppress_backtrace};
  default_hook(info);
}

}  // namespace orva::panicking
