// Library-internal side of the current-thread slots.
#pragma once

namespace orva::thread::current {

// Thread exit: if CURRENT holds a handle, marks the slot destroyed and drops
// the reference it held. Called by the exit hook after every other
// thread-local destructor.
void drop_current();

}  // namespace orva::thread::current
