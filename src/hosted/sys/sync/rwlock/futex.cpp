#include <orva/sys/sync/rwlock/futex.hpp>

#include <orva/panicking.hpp>

namespace orva::sys::sync::rwlock::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;
using pal::unix::futex::futex_wake_all;

namespace {

template <typename Keep>
u32 spin_while(const std::atomic<u32>& word, Keep keep_spinning) {
  u32 s = word.load(std::memory_order_relaxed);
  for (int i = 0; i < 100 && keep_spinning(s); ++i) {
    __builtin_ia32_pause();
    s = word.load(std::memory_order_relaxed);
  }
  return s;
}

// Readers spin only on a plainly write-locked state: once anyone waits, a
// reader would have to wait too.
u32 spin_read(const std::atomic<u32>& state) {
  return spin_while(state, [](u32 s) { return s == WRITE_LOCKED; });
}

// Writers stop when the lock is free or other writers already sleep, and
// also as soon as more readers hold the lock than when spinning began. A
// writer that has not announced itself does not hold new readers back, so
// once readers keep arriving the count need never reach zero: spinning on
// would only starve the writer for the whole spin and keep the state's cache
// line bouncing, while setting the writers-waiting bit lets the holders drain.
// A plainly write-locked lock, or readers that are only leaving, is worth
// waiting out.
u32 spin_write(const std::atomic<u32>& state) {
  u32 readers_seen = 0;  // the count when first seen read-locked; 0 not yet
  return spin_while(state, [&readers_seen](u32 s) {
    u32 n = s & MASK;
    if (n == 0 || has_writers_waiting(s)) return false;
    if (n == WRITE_LOCKED) return true;
    if (readers_seen == 0) readers_seen = n;
    return n <= readers_seen;
  });
}

// The release increment pairs with the acquire read in write_contended: a
// writer that read the old sequence and then saw the lock taken sleeps on
// that old value, so this bump makes its wait return at once.
bool wake_writer(std::atomic<u32>& seq) {
  seq.fetch_add(1, std::memory_order_release);
  return futex_wake(&seq);
}

}  // namespace

void RwLock::read_contended() {
  bool woken_once = false;
  u32 s = spin_read(state);
  for (;;) {
    if ((woken_once && is_read_lockable_after_wakeup(s)) || is_read_lockable(s)) {
      if (state.compare_exchange_weak(s, s + READ_LOCKED, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
      continue;
    }
    if ((s & MASK) == MAX_READERS)
      panicking::panic("too many active read locks on RwLock", ORVA_LOCATION());
    if (!has_readers_waiting(s) &&
        !state.compare_exchange_weak(s, s | READERS_WAITING, std::memory_order_relaxed,
                                     std::memory_order_relaxed))
      continue;
    futex_wait(&state, s | READERS_WAITING, nullptr);
    woken_once = true;
    s = spin_read(state);
  }
}

void RwLock::write_contended() {
  u32 s = spin_write(state);
  // Once this writer has slept, others may sleep too: it keeps the bit set
  // when it finally locks, so its unlock looks for them.
  u32 keep_writer_bit = 0;
  for (;;) {
    if (is_unlocked(s)) {
      if (state.compare_exchange_weak(s, s | WRITE_LOCKED | keep_writer_bit,
                                      std::memory_order_acquire, std::memory_order_relaxed))
        return;
      continue;
    }
    if (!has_writers_waiting(s) &&
        !state.compare_exchange_weak(s, s | WRITERS_WAITING, std::memory_order_relaxed,
                                     std::memory_order_relaxed))
      continue;
    keep_writer_bit = WRITERS_WAITING;
    u32 seq = writer_wake_seq.load(std::memory_order_acquire);
    s = state.load(std::memory_order_relaxed);
    if (is_unlocked(s) || !has_writers_waiting(s)) continue;
    futex_wait(&writer_wake_seq, seq, nullptr);
    s = spin_write(state);
  }
}

void RwLock::wake_writer_or_readers(u32 s) {
  if (!is_unlocked(s)) panicking::panic("assertion failed: is_unlocked(state)", ORVA_LOCATION());

  if (s == WRITERS_WAITING) {
    if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed, std::memory_order_relaxed)) {
      wake_writer(writer_wake_seq);
      return;
    }
  }
  if (s == (READERS_WAITING | WRITERS_WAITING)) {
    if (!state.compare_exchange_strong(s, READERS_WAITING, std::memory_order_relaxed,
                                       std::memory_order_relaxed))
      return;  // someone locked it; their unlock does the waking
    if (wake_writer(writer_wake_seq)) return;
    // Nobody was asleep on the sequence, so no writer is certain to have seen
    // the signal: release the readers rather than leave them sleeping.
    s = READERS_WAITING;
  }
  if (s == READERS_WAITING) {
    if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed, std::memory_order_relaxed))
      futex_wake_all(&state);
  }
}

}  // namespace orva::sys::sync::rwlock::futex
