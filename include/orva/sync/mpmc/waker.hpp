// The number by which channel waker lists recognise a thread: the address
// of a one-byte thread-local, which differs for every live thread and costs
// one thread-pointer addition to compute.
#pragma once

#include <orva/config.hpp>

namespace orva::sync::mpmc::waker::current_thread_id {
ORVA_EXPORT extern constinit thread_local u8 DUMMY;
}  // namespace orva::sync::mpmc::waker::current_thread_id

namespace orva::sync::mpmc::waker {
ORVA_INLINE usize thread_id() { return reinterpret_cast<usize>(&current_thread_id::DUMMY); }
}  // namespace orva::sync::mpmc::waker
