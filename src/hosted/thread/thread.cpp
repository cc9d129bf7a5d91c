#include <orva/thread/thread.hpp>

#include <orva/alloc.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/panicking.hpp>
#include <orva/slice/memchr.hpp>

namespace orva::thread::thread {

namespace thread_name_string {

namespace {

constexpr raw_vec::ElemLayout BYTE{1, 1};

// The failed expectation: the message, then the NulError in its Debug form.
// The error owns the bytes, so unwinding frees them.
ORVA_NORETURN ORVA_COLD void interior_nul(OwnedBytes s, usize pos) {
  orva::ffi::c_str::NulError e(
      pos, orva::vec::Vec<u8>::from_raw_parts(static_cast<u8*>(s.buf.ptr), s.len, s.buf.cap));
  orva::result::unwrap_failed("thread name may not contain interior null bytes",
                              fmt::DynDebug::of(e), ORVA_LOCATION());
}

}  // namespace

ThreadNameString ThreadNameString::from(OwnedBytes s) {
  // Short names byte by byte, longer ones word at a time.
  Option<usize> nul = slice::memchr::memchr(0, Bytes(s.buf.ptr, s.len));
  if (nul.is_some()) interior_nul(s, *nul);
  if (s.len == s.buf.capacity(1)) s.buf.reserve_exact(s.len, 1, BYTE);
  static_cast<u8*>(s.buf.ptr)[s.len] = 0;
  if (s.buf.capacity(1) > s.len + 1) s.buf.shrink_to_fit(s.len + 1, BYTE);
  return ThreadNameString{static_cast<u8*>(s.buf.ptr), s.len + 1};
}

}  // namespace thread_name_string

Thread Thread::new_(id::ThreadId id, Option<OwnedBytes> name) {
  ThreadNameString n{nullptr, 0};
  if (name.is_some()) n = ThreadNameString::from(*name);
  // The record comes from the system allocator, never the replaceable global
  // one: an allocator that asks for the current thread must not recurse here.
  constexpr alloc::Layout layout{sizeof(ThreadRecord), alignof(ThreadRecord)};
  void* mem = __zelkc::__zdl_alloc(layout.size, layout.align);
  if (mem == nullptr) alloc::handle_alloc_error(layout);
  auto* r = static_cast<ThreadRecord*>(mem);
  new (&r->strong) std::atomic<usize>(1);
  new (&r->weak) std::atomic<usize>(1);
  r->data.id = id;
  r->data.name = n;
  new (&r->data.parker) sys::sync::thread_parking::futex::Parker();
  return Thread(r);
}

void Thread::park() const { rec_->data.parker.park(); }

void Thread::park_timeout(::orva::time::Duration timeout) const {
  rec_->data.parker.park_timeout(timeout);
}

void Thread::drop_slow(ThreadRecord* r) {
  ThreadNameString& n = r->data.name;
  if (n.ptr != nullptr) {
    n.ptr[0] = 0;
    alloc::dealloc(n.ptr, alloc::Layout{n.len, 1});
  }
  if (r->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    __zelkc::__zdl_dealloc(r, sizeof(ThreadRecord), alignof(ThreadRecord));
  }
}

}  // namespace orva::thread::thread

namespace orva::thread::thread {
namespace {
// The name as an optional text: Some("name") or None.
struct OptionalName {
  Option<Str> name;
};
}  // namespace
}  // namespace orva::thread::thread

namespace orva::fmt {

template <>
struct Debug<thread::thread::OptionalName> {
  static Result fmt(const thread::thread::OptionalName& n, Formatter& f) {
    if (n.name.is_none()) return f.write_str("None");
    return f.debug_tuple_field1_finish("Some", DynDebug::of(*n.name));
  }
};

Result Debug<thread::thread::Thread>::fmt(const thread::thread::Thread& t, Formatter& f) {
  const thread::id::ThreadId id = t.id();
  const thread::thread::OptionalName name{t.name()};
  return f.debug_struct("Thread").field("id", id).field("name", name).finish_non_exhaustive();
}

}  // namespace orva::fmt
