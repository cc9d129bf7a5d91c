// The futex reader-writer lock, preferring writers. Two words:
//
// `state`:
//   bits 0..29   lock count: 0 unlocked, 1..0x3FFFFFFE that many readers,
//                0x3FFFFFFF one writer
//   bit 30       readers sleep on `state`
//   bit 31       writers sleep on `writer_wake_seq`
// `writer_wake_seq`: bumped (wrapping) each time a writer is signalled; writers
// sleep on it so that waking a writer never wakes readers.
//
// A set writers-waiting bit stops the read fast path, so a waiting writer is
// not starved by a stream of new readers. The inline paths below are the
// contract compiled code relies on.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/sys/pal/unix/futex.hpp>

namespace orva::sys::sync::rwlock::futex {

inline constexpr u32 READ_LOCKED = 1;
inline constexpr u32 MASK = 0x3FFFFFFF;
inline constexpr u32 WRITE_LOCKED = MASK;
inline constexpr u32 MAX_READERS = MASK - 1;
inline constexpr u32 READERS_WAITING = 0x40000000;
inline constexpr u32 WRITERS_WAITING = 0x80000000;

constexpr bool is_unlocked(u32 s) { return (s & MASK) == 0; }
constexpr bool is_write_locked(u32 s) { return (s & MASK) == WRITE_LOCKED; }
constexpr bool has_readers_waiting(u32 s) { return (s & READERS_WAITING) != 0; }
constexpr bool has_writers_waiting(u32 s) { return (s & WRITERS_WAITING) != 0; }
// Free for a new reader: below the reader limit and nobody waiting.
constexpr bool is_read_lockable(u32 s) {
  return (s & MASK) < MAX_READERS && !has_readers_waiting(s) && !has_writers_waiting(s);
}
// A reader that has already slept may join an existing read lock even while
// writers wait.
constexpr bool is_read_lockable_after_wakeup(u32 s) {
  u32 n = s & MASK;
  return n >= 1 && n < MAX_READERS && !has_readers_waiting(s);
}

struct RwLock {
  std::atomic<u32> state{0};
  std::atomic<u32> writer_wake_seq{0};

  constexpr RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  ORVA_INLINE bool try_read() {
    u32 s = state.load(std::memory_order_relaxed);
    while (is_read_lockable(s))
      if (state.compare_exchange_weak(s, s + READ_LOCKED, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return true;
    return false;
  }
  ORVA_INLINE void read() {
    u32 s = state.load(std::memory_order_relaxed);
    if (ORVA_UNLIKELY(!is_read_lockable(s) ||
                      !state.compare_exchange_strong(s, s + READ_LOCKED, std::memory_order_acquire,
                                                     std::memory_order_relaxed)))
      read_contended();
  }
  ORVA_INLINE void read_unlock() {
    u32 s = state.fetch_sub(READ_LOCKED, std::memory_order_release) - READ_LOCKED;
    // Only the last reader leaving with a writer waiting has anyone to wake;
    // readers never wait on a read-locked state unless a writer does.
    if (ORVA_UNLIKELY((s & ~READERS_WAITING) == WRITERS_WAITING)) wake_writer_or_readers(s);
  }
  ORVA_INLINE bool try_write() {
    u32 s = state.load(std::memory_order_relaxed);
    while (is_unlocked(s))
      if (state.compare_exchange_weak(s, s + WRITE_LOCKED, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return true;
    return false;
  }
  ORVA_INLINE void write() {
    u32 expected = 0;
    if (ORVA_UNLIKELY(!state.compare_exchange_strong(
            expected, WRITE_LOCKED, std::memory_order_acquire, std::memory_order_relaxed)))
      write_contended();
  }
  ORVA_INLINE void write_unlock() {
    u32 s = state.fetch_sub(WRITE_LOCKED, std::memory_order_release) - WRITE_LOCKED;
    if (ORVA_UNLIKELY(has_readers_waiting(s) || has_writers_waiting(s))) wake_writer_or_readers(s);
  }

  ORVA_EXPORT ORVA_NOINLINE void read_contended();
  ORVA_EXPORT ORVA_NOINLINE void write_contended();
  // Called after an unlock with the state it left; `state_after` must show
  // the lock free.
  ORVA_EXPORT ORVA_NOINLINE void wake_writer_or_readers(u32 state_after);
};
static_assert(sizeof(RwLock) == 8 && alignof(RwLock) == 4);
static_assert(offsetof(RwLock, state) == 0 && offsetof(RwLock, writer_wake_seq) == 4);

}  // namespace orva::sys::sync::rwlock::futex
