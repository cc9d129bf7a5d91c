// C strings: bytes without NUL followed by exactly one NUL. `CStr` borrows
// such a range (its length counts the NUL); `CString` owns an exactly sized
// block and zeroes its first byte before freeing it, so a stale pointer to
// a destroyed one reads as the empty C string.
// Layer: allocation
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/str/error.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::string {
class String;
}
namespace orva::borrow {
template <typename T>
struct Cow;
}
namespace orva::ffi::c_str {

struct FromBytesWithNulError {
  enum class Kind : u8 { InteriorNul = 0, NotNulTerminated = 1 };
  Kind kind;
  usize position;  // InteriorNul only

  friend constexpr bool operator==(FromBytesWithNulError a, FromBytesWithNulError b) {
    return a.kind == b.kind && (a.kind == Kind::NotNulTerminated || a.position == b.position);
  }
};

struct FromBytesUntilNulError {};

class CString;

class CStr {
 public:
  // Succeeds when the only NUL is the last byte.
  ORVA_EXPORT static Result<CStr, FromBytesWithNulError> from_bytes_with_nul(Bytes bytes);
  // The prefix up to and including the first NUL.
  ORVA_EXPORT static Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(Bytes bytes);
  // Caller guarantees the only NUL is the last byte.
  static constexpr CStr from_bytes_with_nul_unchecked(Bytes bytes) {
    return CStr(bytes.ptr, bytes.len);
  }
  // A NUL-terminated string from the C side; its length is found by strlen.
  ORVA_EXPORT static CStr from_ptr(const char* p);

  const char* as_ptr() const { return reinterpret_cast<const char*>(ptr_); }
  usize count_bytes() const { return len_ - 1; }
  bool is_empty() const { return len_ == 1; }
  Bytes to_bytes() const { return Bytes(ptr_, len_ - 1); }
  Bytes to_bytes_with_nul() const { return Bytes(ptr_, len_); }

  ORVA_EXPORT Result<Str, str::Utf8Error> to_str() const;
  // The bytes without the NUL, invalid sequences replaced by U+FFFD.
  ORVA_EXPORT borrow::Cow<Str> to_string_lossy() const;
  ORVA_EXPORT CString to_owned() const;
  // Copies into `target`, reusing its block when the lengths agree.
  ORVA_EXPORT void clone_into(CString& target) const;

  friend bool operator==(CStr a, CStr b) {
    if (a.len_ != b.len_) return false;
    return __builtin_memcmp(a.ptr_, b.ptr_, a.len_) == 0;
  }

 private:
  constexpr CStr(const u8* p, usize n) : ptr_(p), len_(n) {}
  const u8* ptr_;
  usize len_;
};
static_assert(sizeof(CStr) == 16);

class NulError {
 public:
  NulError(usize pos, vec::Vec<u8>&& bytes) : pos_(pos), bytes_(std::move(bytes)) {}
  usize nul_position() const { return pos_; }
  Bytes as_bytes() const { return Bytes(bytes_.data(), bytes_.len()); }
  vec::Vec<u8> into_vec() && { return std::move(bytes_); }
  static constexpr Str DISPLAY_PREFIX = "nul byte found in provided data at position: ";

 private:
  usize pos_;
  vec::Vec<u8> bytes_;
};
static_assert(sizeof(NulError) == 32);

class FromVecWithNulError {
 public:
  enum class Kind : u8 { InteriorNul = 0, NotNulTerminated = 1 };
  FromVecWithNulError(Kind k, usize pos, vec::Vec<u8>&& bytes)
      : kind_(k), pos_(pos), bytes_(std::move(bytes)) {}
  Kind kind() const { return kind_; }
  usize position() const { return pos_; }  // InteriorNul only
  Bytes as_bytes() const { return Bytes(bytes_.data(), bytes_.len()); }
  vec::Vec<u8> into_bytes() && { return std::move(bytes_); }

 private:
  Kind kind_;
  usize pos_;
  vec::Vec<u8> bytes_;
};

class IntoStringError;

class CString {
 public:
  // One allocation of exactly len + 1 bytes; a NUL among the bytes gives
  // the copy back inside the error.
  ORVA_EXPORT static Result<CString, NulError> new_(Bytes bytes);
  // Takes over the vector (growing it by one byte for the NUL if full).
  ORVA_EXPORT static Result<CString, NulError> from_vec(vec::Vec<u8>&& bytes);
  ORVA_EXPORT static Result<CString, FromVecWithNulError> from_vec_with_nul(vec::Vec<u8>&& v);
  // Caller guarantees the only NUL is the last byte.
  ORVA_EXPORT static CString from_vec_with_nul_unchecked(vec::Vec<u8>&& v);
  // Caller guarantees the vector has no NUL; appends one.
  ORVA_EXPORT static CString from_vec_unchecked(vec::Vec<u8>&& v);
  // Re-adopts a pointer given out by into_raw; the length is found again.
  ORVA_EXPORT static CString from_raw(char* p);
  // Adopts a block of exactly `len_with_nul` bytes from the allocation shims
  // whose only NUL is the last byte: from_raw for a caller that already
  // knows the length.
  static CString from_raw_unchecked(char* p, usize len_with_nul) {
    return CString(reinterpret_cast<u8*>(p), len_with_nul);
  }
  // A 1-byte block holding NUL.
  ORVA_EXPORT static CString default_();

  CString(CString&& o) noexcept
      : ptr_(std::exchange(o.ptr_, nullptr)), len_(std::exchange(o.len_, 0)) {}
  CString& operator=(CString&& o) noexcept {
    if (this != &o) {
      release();
      ptr_ = std::exchange(o.ptr_, nullptr);
      len_ = std::exchange(o.len_, 0);
    }
    return *this;
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  ~CString() { release(); }

  CStr as_c_str() const { return CStr::from_bytes_with_nul_unchecked(Bytes(ptr_, len_)); }
  const char* as_ptr() const { return reinterpret_cast<const char*>(ptr_); }
  Bytes as_bytes() const { return Bytes(ptr_, len_ - 1); }
  Bytes as_bytes_with_nul() const { return Bytes(ptr_, len_); }
  CString clone() const { return as_c_str().to_owned(); }

  // Gives the block to the C side; take it back with from_raw.
  char* into_raw() && {
    len_ = 0;
    return reinterpret_cast<char*>(std::exchange(ptr_, nullptr));
  }
  // The bytes without the NUL (capacity still counts it).
  ORVA_EXPORT vec::Vec<u8> into_bytes() &&;
  ORVA_EXPORT vec::Vec<u8> into_bytes_with_nul() &&;
  ORVA_EXPORT Result<string::String, IntoStringError> into_string() &&;

 private:
  friend class CStr;
  CString(u8* p, usize n) : ptr_(p), len_(n) {}
  ORVA_EXPORT static void drop_block(u8* p, usize len);
  void release() {
    if (ptr_ != nullptr) drop_block(std::exchange(ptr_, nullptr), std::exchange(len_, 0));
  }
  u8* ptr_;
  usize len_;
};
static_assert(sizeof(CString) == 16);

class IntoStringError {
 public:
  IntoStringError(CString&& inner, str::Utf8Error e) : inner_(std::move(inner)), error_(e) {}
  CString into_cstring() && { return std::move(inner_); }
  const str::Utf8Error& utf8_error() const { return error_; }
  static constexpr Str DISPLAY = "C string contained non-utf8 bytes";

 private:
  CString inner_;
  str::Utf8Error error_;
};

}  // namespace orva::ffi::c_str

namespace orva::fmt {
// The bytes without the NUL as a quoted byte string: "a\x01\n".
template <>
struct Debug<ffi::c_str::CStr> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::CStr& v, Formatter& f);
};
template <>
struct Debug<ffi::c_str::CString> {
  static Result fmt(const ffi::c_str::CString& v, Formatter& f) {
    return Debug<ffi::c_str::CStr>::fmt(v.as_c_str(), f);
  }
};
// `NulError(P, [b0, b1, ...])`.
template <>
struct Debug<ffi::c_str::NulError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::NulError& v, Formatter& f);
};
template <>
struct Display<ffi::c_str::NulError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::NulError& e, Formatter& f);
};
template <>
struct Display<ffi::c_str::FromVecWithNulError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::FromVecWithNulError& e, Formatter& f);
};
template <>
struct Display<ffi::c_str::FromBytesWithNulError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::FromBytesWithNulError& e, Formatter& f);
};
template <>
struct Display<ffi::c_str::FromBytesUntilNulError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::FromBytesUntilNulError& e, Formatter& f);
};
template <>
struct Display<ffi::c_str::IntoStringError> {
  ORVA_EXPORT static Result fmt(const ffi::c_str::IntoStringError& e, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::ffi {
using c_str::CStr;
using c_str::CString;
using c_str::FromBytesUntilNulError;
using c_str::FromBytesWithNulError;
using c_str::FromVecWithNulError;
using c_str::IntoStringError;
using c_str::NulError;
}  // namespace orva::ffi
