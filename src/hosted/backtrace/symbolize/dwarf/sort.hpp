// In-place heap sort over a slice: O(n log n) whatever the input order, no
// allocation, no recursion (hostile tables cannot make it quadratic or deep).
#pragma once

#include <orva/config.hpp>

namespace orva::backtrace::symbolize::dwarf {

template <typename T, typename Less>
void heap_sort(T* a, usize n, Less less) {
  if (n < 2) return;
  auto sift = [&](usize root, usize end) {
    while (true) {
      usize child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(a[child], a[child + 1])) ++child;
      if (!less(a[root], a[child])) return;
      T t = a[root];
      a[root] = a[child];
      a[child] = t;
      root = child;
    }
  };
  for (usize i = n / 2; i-- > 0;) sift(i, n);
  for (usize end = n - 1; end > 0; --end) {
    T t = a[0];
    a[0] = a[end];
    a[end] = t;
    sift(0, end);
  }
}

// Sorts only when the slice is out of order: tables written by compilers
// are nearly always sorted already.
template <typename T, typename Less>
void sort_if_needed(T* a, usize n, Less less) {
  for (usize i = 1; i < n; ++i) {
    if (less(a[i], a[i - 1])) {
      heap_sort(a, n, less);
      return;
    }
  }
}

}  // namespace orva::backtrace::symbolize::dwarf
