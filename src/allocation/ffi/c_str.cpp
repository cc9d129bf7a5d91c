/*
 * Builds, checks and converts nul-terminated strings, borrowed (CStr) and owned (CString). Stored
 * lengths count the terminator. The checked constructors search for the first nul and report its
 * position or hand the bytes back on failure; the unchecked ones rely on the caller. An owned
 * string keeps no capacity, so its block must be exactly as long as its length: vectors are shrunk
 * on the way in and rebuilt with capacity equal to length on the way out.
 */
#include <orva/alloc.hpp>
#include <orva/borrow.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/raw_vec.hpp>
#include <orva/str/converts.hpp>
#include <orva/string.hpp>

namespace orva::ffi::c_str {

namespace {

// Short ranges byte by byte; longer ones with the C library's vector search
// (the byte search of slice::memchr, called directly).
ORVA_INLINE Option<usize> find_nul(Bytes b) {
  if (b.len <= 15) {
    for (usize i = 0; i < b.len; ++i)
      if (b[i] == 0) return i;
    return None;
  }
  const void* hit = __builtin_memchr(b.ptr, 0, b.len);
  if (hit == nullptr) return None;
  return static_cast<usize>(static_cast<const u8*>(hit) - b.ptr);
}

// Needed because the block is later freed with its length as its size.
void shrink_exact(vec::Vec<u8>& v) {
  if (v.capacity() > v.len()) v.buf.shrink_to_fit(v.len(), vec::Vec<u8>::ELEM);
}

}  // namespace

Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(Bytes bytes) {
  auto at = find_nul(bytes);
  if (!at) return Err{FromBytesWithNulError{FromBytesWithNulError::Kind::NotNulTerminated, 0}};
  // The first nul must be the last byte: "ab\0" gives 2 + 1 == 3 and passes, while "a\0b\0" gives
  // 1 + 1 != 4 and reports position 1.
  if (*at + 1 != bytes.len)
    return Err{FromBytesWithNulError{FromBytesWithNulError::Kind::InteriorNul, *at}};
  return CStr(bytes.ptr, bytes.len);
}

Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(Bytes bytes) {
  auto at = find_nul(bytes);
  if (!at) return Err{FromBytesUntilNulError{}};
  return CStr(bytes.ptr, *at + 1);
}

// p must point to a nul-terminated string, as the length comes from scanning for the nul.
CStr CStr::from_ptr(const char* p) {
  return CStr(reinterpret_cast<const u8*>(p), __builtin_strlen(p) + 1);
}

Result<Str, str::Utf8Error> CStr::to_str() const { return str::from_utf8(to_bytes()); }

borrow::Cow<Str> CStr::to_string_lossy() const {
  return string::String::from_utf8_lossy(to_bytes());
}

CString CStr::to_owned() const {
  auto v = vec::Vec<u8>::from_slice(Slice<const u8>(ptr_, len_));
  return CString::from_vec_with_nul_unchecked(std::move(v));
}

void CStr::clone_into(CString& target) const {
  // Both lengths include the nul, so equal ones let the block be overwritten as it is.
  if (target.len_ == len_) {
    __builtin_memcpy(target.ptr_, ptr_, len_);
    return;
  }
  // Move the target's block out, refill it and put it back.
  vec::Vec<u8> v = std::move(target).into_bytes_with_nul();
  // The capacity survives, so the refill allocates only when the new text is longer.
  v.set_len(0);
  v.extend_from_slice(Slice<const u8>(ptr_, len_));
  target = CString::from_vec_with_nul_unchecked(std::move(v));
}

Result<CString, NulError> CString::new_(Bytes bytes) {
  // The one block of exactly len + 1 bytes, filled and terminated in place:
  // the same allocation as a vector of that capacity passed to from_vec,
  // without the vector's steps.
  const usize n = bytes.len;
  // Keeps n + 1 within the largest allowed allocation size.
  if (ORVA_UNLIKELY(n >= alloc::MAX_ISIZE)) raw_vec::capacity_overflow();
  const alloc::Layout layout{n + 1, 1};
  u8* p = static_cast<u8*>(alloc::alloc(layout));
  if (ORVA_UNLIKELY(p == nullptr)) alloc::handle_alloc_error(layout);
  if (n != 0) __builtin_memcpy(p, bytes.ptr, n);
  auto at = find_nul(Bytes(p, n));
  // The error takes over the block with its true capacity of n + 1, so it is freed correctly.
  if (ORVA_UNLIKELY(at.is_some()))
    return Err{NulError(*at, vec::Vec<u8>::from_raw_parts(p, n, n + 1))};
  p[n] = 0;
  return CString(p, n + 1);
}

Result<CString, NulError> CString::from_vec(vec::Vec<u8>&& bytes) {
  auto at = find_nul(Bytes(bytes.data(), bytes.len()));
  if (at) return Err{NulError(*at, std::move(bytes))};
  return from_vec_unchecked(std::move(bytes));
}

CString CString::from_vec_unchecked(vec::Vec<u8>&& v) {
  // Growing by exactly one here keeps push from taking its amortized growth path, whose spare room
  // would have to be shrunk away again.
  if (v.len() == v.capacity()) v.reserve_exact(1);
  v.push(0);
  return from_vec_with_nul_unchecked(std::move(v));
}

CString CString::from_vec_with_nul_unchecked(vec::Vec<u8>&& v) {
  shrink_exact(v);
  u8* p;
  usize len, cap;
  v.into_raw_parts(p, len, cap);
  return CString(p, len);
}

Result<CString, FromVecWithNulError> CString::from_vec_with_nul(vec::Vec<u8>&& v) {
  auto at = find_nul(Bytes(v.data(), v.len()));
  if (!at)
    return Err{FromVecWithNulError(FromVecWithNulError::Kind::NotNulTerminated, 0, std::move(v))};
  if (*at + 1 != v.len())
    return Err{FromVecWithNulError(FromVecWithNulError::Kind::InteriorNul, *at, std::move(v))};
  return from_vec_with_nul_unchecked(std::move(v));
}

// The nul must still be where it was when the pointer was given out: the length measured here
// becomes the size used to free the block.
CString CString::from_raw(char* p) {
  return CString(reinterpret_cast<u8*>(p), __builtin_strlen(p) + 1);
}

CString CString::default_() {
  auto v = vec::Vec<u8>::with_capacity(1);
  v.push(0);
  return from_vec_with_nul_unchecked(std::move(v));
}

vec::Vec<u8> CString::into_bytes_with_nul() && {
  // Clearing both fields leaves this string without a block, so the vector is the sole owner.
  usize n = std::exchange(len_, 0);
  return vec::Vec<u8>::from_raw_parts(std::exchange(ptr_, nullptr), n, n);
}

vec::Vec<u8> CString::into_bytes() && {
  vec::Vec<u8> v = std::move(*this).into_bytes_with_nul();
  // Drops the nul from the length only; its byte remains as spare capacity.
  v.set_len(v.len() - 1);
  return v;
}

Result<string::String, IntoStringError> CString::into_string() && {
  auto r = string::String::from_utf8(std::move(*this).into_bytes());
  if (r.is_ok()) return r.take_value();
  string::FromUtf8Error e = r.take_error();
  // The UTF-8 error is read before into_bytes takes the buffer, from which the C string is then
  // rebuilt with a new nul.
  str::Utf8Error u = e.utf8_error();
  return Err{IntoStringError(CString::from_vec_unchecked(e.into_bytes()), u)};
}

void CString::drop_block(u8* p, usize len) {
  // A stale pointer to the freed block then reads as "".
  *static_cast<volatile u8*>(p) = 0;
  alloc::dealloc(p, alloc::Layout{len, 1});
}

}  // namespace orva::ffi::c_str
