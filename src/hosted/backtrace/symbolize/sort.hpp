// A stable merge sort for the resolver's tables (symbols by address). The
// library carries no standard algorithms; this one is bottom-up, allocates
// one scratch array and is O(n log n) whatever the input order.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/vec.hpp>

namespace orva::backtrace::symbolize {

// Sorts `v` by `less`, keeping equal elements in their original order.
template <typename T, typename Less>
void stable_sort(vec::Vec<T>& v, Less less) {
  static_assert(std::is_trivially_copyable_v<T>);
  const usize n = v.len();
  if (n < 2) return;
  // Short runs by insertion first; they are cheap and cut the merge passes.
  constexpr usize RUN = 16;
  T* a = v.data();
  for (usize lo = 0; lo < n; lo += RUN) {
    const usize hi = lo + RUN < n ? lo + RUN : n;
    for (usize i = lo + 1; i < hi; ++i) {
      T x = a[i];
      usize j = i;
      while (j > lo && less(x, a[j - 1])) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = x;
    }
  }
  if (n <= RUN) return;
  vec::Vec<T> scratch = vec::Vec<T>::with_capacity(n);
  T* src = a;
  T* dst = scratch.data();
  for (usize width = RUN; width < n; width *= 2) {
    for (usize lo = 0; lo < n; lo += 2 * width) {
      const usize mid = lo + width < n ? lo + width : n;
      const usize hi = lo + 2 * width < n ? lo + 2 * width : n;
      usize i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    T* t = src;
    src = dst;
    dst = t;
  }
  if (src != a) __builtin_memcpy(a, src, n * sizeof(T));
}

}  // namespace orva::backtrace::symbolize
