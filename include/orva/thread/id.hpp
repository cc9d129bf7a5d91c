// Thread identities: 64-bit, from a global counter starting at 1, never reused.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::thread::id {

struct ThreadId {
  u64 value;  // never 0

  // A fresh identity (the language's `ThreadId::new`).
  ORVA_EXPORT static ThreadId new_();
  friend constexpr bool operator==(ThreadId a, ThreadId b) { return a.value == b.value; }
};
static_assert(sizeof(ThreadId) == 8);

}  // namespace orva::thread::id

namespace orva::fmt {
// The tuple structure ThreadId(7).
template <>
struct Debug<thread::id::ThreadId> {
  ORVA_EXPORT static Result fmt(const thread::id::ThreadId& id, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::thread::current::id {

// 0 = no identity yet; otherwise the current thread's ThreadId. Never reset.
ORVA_EXPORT extern constinit thread_local u64 ID;

// The current thread's identity, assigning one on first use. Never allocates.
inline u64 get_or_init() {
  u64 v = ID;
  if (ORVA_LIKELY(v != 0)) return v;
  v = ::orva::thread::id::ThreadId::new_().value;
  ID = v;
  return v;
}

}  // namespace orva::thread::current::id
