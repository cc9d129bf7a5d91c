// Library-internal side of a new thread's start: the portable steps between
// the native start routine and the thread's callable.
#pragma once

#include <orva/thread/lifecycle.hpp>

namespace orva::thread::lifecycle {

// On the new thread: installs its handle as the current thread, gives the
// kernel its name, frees the record and returns the callable still to run.
BoxFnOnce enter_new_thread(ThreadInit* init);

}  // namespace orva::thread::lifecycle
