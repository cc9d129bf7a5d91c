// A captured backtrace as a value. Capturing records three words per frame
// and nothing else; symbol names, files and lines are looked up once, the
// first time the value is displayed or its frames are asked for.
//
//   auto bt = backtrace::Backtrace::capture();   // honours ZELK_LIB_BACKTRACE,
//                                                 // then ZELK_BACKTRACE
//   "{}"  -> short form from the caller of capture on
//   "{:#}" -> full form of every frame, with instruction pointers
//
// Capturing, resolving and the panic report's own backtrace are serialised
// by one process-wide lock, so concurrent reports never interleave.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/raw_vec.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::backtrace {

namespace detail {

// A growable array of move-only elements. Elements are relocated bitwise
// when the storage grows, which every element type here allows.
template <typename T>
class List {
 public:
  static constexpr raw_vec::ElemLayout ELEM{sizeof(T), alignof(T)};

  List() : buf_(raw_vec::RawVecInner::new_in(alignof(T))), len_(0) {}
  List(List&& o) noexcept : buf_(o.buf_), len_(o.len_) {
    o.buf_ = raw_vec::RawVecInner::new_in(alignof(T));
    o.len_ = 0;
  }
  List& operator=(List&& o) noexcept {
    if (this != &o) {
      destroy();
      buf_ = o.buf_;
      len_ = o.len_;
      o.buf_ = raw_vec::RawVecInner::new_in(alignof(T));
      o.len_ = 0;
    }
    return *this;
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() { destroy(); }

  void reserve(usize additional) { buf_.reserve(len_, additional, ELEM); }
  void push(T&& v) {
    if (len_ == buf_.cap) buf_.grow_one(ELEM);
    new (data() + len_) T(std::move(v));
    ++len_;
  }
  usize len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  T* data() { return static_cast<T*>(buf_.ptr); }
  const T* data() const { return static_cast<const T*>(buf_.ptr); }
  T& operator[](usize i) { return data()[i]; }
  const T& operator[](usize i) const { return data()[i]; }
  Slice<const T> as_slice() const { return Slice<const T>(data(), len_); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + len_; }

 private:
  void destroy() {
    for (usize i = 0; i < len_; ++i) data()[i].~T();
    buf_.deallocate(ELEM);
    len_ = 0;
  }
  raw_vec::RawVecInner buf_;
  usize len_;
};

}  // namespace detail

// A stack frame as recorded: instruction pointer, stack pointer (the frame's
// canonical frame address) and the start of the enclosing function.
struct Frame {
  usize ip;
  usize sp;
  usize symbol_address;
};
static_assert(sizeof(Frame) == 24 && std::is_trivially_copyable_v<Frame>);

// A file name as the platform reports it: bytes, or 16-bit units on systems
// with wide paths (never on Linux; printed as "<unknown>").
class BytesOrWide {
 public:
  enum class Kind : u8 { Bytes = 0, Wide = 1 };

  static BytesOrWide bytes(Bytes b) { return BytesOrWide(Kind::Bytes, b, Slice<const u16>()); }
  static BytesOrWide wide(Slice<const u16> w) { return BytesOrWide(Kind::Wide, Bytes(), w); }

  Kind kind() const { return kind_; }
  // The bytes (empty for a wide name).
  Bytes as_bytes() const { return Bytes(bytes_.data(), bytes_.len()); }
  Slice<const u16> as_wide() const { return wide_.as_slice(); }

 private:
  BytesOrWide(Kind k, Bytes b, Slice<const u16> w)
      : bytes_(vec::Vec<u8>::from_slice(Slice<const u8>(b.ptr, b.len))),
        wide_(vec::Vec<u16>::from_slice(w)),
        kind_(k) {}
  vec::Vec<u8> bytes_;
  vec::Vec<u16> wide_;
  Kind kind_;
};

// One function covering a frame's address; several for inlined calls.
class BacktraceSymbol {
 public:
  BacktraceSymbol(Option<Bytes> name, Option<BytesOrWide>&& filename, Option<u32> lineno,
                  Option<u32> colno)
      : filename_(std::move(filename)), lineno_(lineno), colno_(colno) {
    if (name.is_some()) name_ = vec::Vec<u8>::from_slice(Slice<const u8>(name->ptr, name->len));
  }

  // The raw (mangled) name.
  Option<Bytes> name() const {
    if (name_.is_none()) return None;
    return Bytes(name_->data(), name_->len());
  }
  const Option<BytesOrWide>& filename() const { return filename_; }
  Option<u32> lineno() const { return lineno_; }
  Option<u32> colno() const { return colno_; }

 private:
  Option<vec::Vec<u8>> name_;
  Option<BytesOrWide> filename_;
  Option<u32> lineno_;
  Option<u32> colno_;
};

class BacktraceFrame {
 public:
  explicit BacktraceFrame(Frame f) : frame_(f) {}
  const Frame& frame() const { return frame_; }
  // Empty until resolved, or when nothing is known about the address.
  Slice<const BacktraceSymbol> symbols() const { return symbols_.as_slice(); }

 private:
  friend struct ResolveAccess;
  Frame frame_;
  detail::List<BacktraceSymbol> symbols_;
};

enum class BacktraceStatus : u8 {
  // The stack walk found no frames.
  Unsupported = 0,
  // The environment switched capturing off.
  Disabled = 1,
  Captured = 2,
};

struct CaptureCell;

class Backtrace {
 public:
  // Captures when ZELK_LIB_BACKTRACE (or, when that is unset or not text,
  // ZELK_BACKTRACE) is set to anything but "0"; decided once per process.
  ORVA_EXPORT ORVA_NOINLINE static Backtrace capture();
  // Captures whatever the environment says.
  ORVA_EXPORT ORVA_NOINLINE static Backtrace force_capture();
  static Backtrace disabled() { return Backtrace(BacktraceStatus::Disabled, nullptr); }

  Backtrace(Backtrace&& o) noexcept : status_(o.status_), cell_(std::exchange(o.cell_, nullptr)) {}
  Backtrace& operator=(Backtrace&& o) noexcept {
    if (this != &o) {
      release();
      status_ = o.status_;
      cell_ = std::exchange(o.cell_, nullptr);
    }
    return *this;
  }
  Backtrace(const Backtrace&) = delete;
  Backtrace& operator=(const Backtrace&) = delete;
  ~Backtrace() { release(); }

  BacktraceStatus status() const { return status_; }
  // The frames, resolved on first use; empty unless captured.
  ORVA_EXPORT Slice<const BacktraceFrame> frames() const;

 private:
  Backtrace(BacktraceStatus s, CaptureCell* c) : status_(s), cell_(c) {}
  ORVA_EXPORT static void destroy_cell(CaptureCell* c);
  void release() {
    if (cell_ != nullptr) destroy_cell(cell_);
    cell_ = nullptr;
  }
  friend struct CaptureAccess;

  BacktraceStatus status_;
  CaptureCell* cell_;
};

}  // namespace orva::backtrace

namespace orva::fmt {

// "Frame { ip: 0x…, symbol_address: 0x… }"
template <>
struct Debug<backtrace::Frame> {
  ORVA_EXPORT static Result fmt(const backtrace::Frame& f, Formatter& out);
};
// The path as printed in short backtraces (shortened against the working
// directory); a wide name is "<unknown>".
template <>
struct Debug<backtrace::BytesOrWide> {
  ORVA_EXPORT static Result fmt(const backtrace::BytesOrWide& b, Formatter& out);
};
// { fn: "name", file: "path", line: N }
template <>
struct Debug<backtrace::BacktraceSymbol> {
  ORVA_EXPORT static Result fmt(const backtrace::BacktraceSymbol& s, Formatter& out);
};
// The list of the frame's symbols.
template <>
struct Debug<backtrace::BacktraceFrame> {
  ORVA_EXPORT static Result fmt(const backtrace::BacktraceFrame& f, Formatter& out);
};
// "<unsupported>", "<disabled>", or "Backtrace " and the list of symbols.
template <>
struct Debug<backtrace::Backtrace> {
  ORVA_EXPORT static Result fmt(const backtrace::Backtrace& b, Formatter& out);
};
// "unsupported backtrace", "disabled backtrace", or the frames: short form
// from the capturing call's caller on, or ({:#}) full form of all frames.
template <>
struct Display<backtrace::Backtrace> {
  ORVA_EXPORT static Result fmt(const backtrace::Backtrace& b, Formatter& out);
};

}  // namespace orva::fmt
