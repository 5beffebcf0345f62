// The few smallest of a list of errors, as the searches keep their best
// candidates.
#pragma once

#include <limits>

namespace orsunenc {

// Indices and values of the kCount smallest of n values (n a multiple of
// 16, at least 16 kCount), smallest first, the earlier of equal values
// first: the list a running insertion over all of them would keep. A bound
// found first (the kCount-th smallest of the minima of blocks of 16, which
// at least kCount values reach) spares the insertion most values and the
// processor most mispredicted branches.
template <typename T, int kCount>
void SmallestFew(const T* values, int n, int index[kCount], T value[kCount]) {
  T block_min[kCount];
  for (int k = 0; k < kCount; k++) block_min[k] = std::numeric_limits<T>::max();
  for (int b = 0; b < n; b += 16) {
    T m = values[b];
    for (int i = b + 1; i < b + 16; i++) m = values[i] < m ? values[i] : m;
    // Keep the kCount smallest block minima, in order.
    int k = kCount - 1;
    if (m >= block_min[k]) continue;
    for (; k > 0 && block_min[k - 1] > m; k--) block_min[k] = block_min[k - 1];
    block_min[k] = m;
  }
  const T bound = block_min[kCount - 1];
  for (int k = 0; k < kCount; k++) {
    index[k] = 0;
    value[k] = std::numeric_limits<T>::max();
  }
  for (int i = 0; i < n; i++) {
    const T e = values[i];
    if (e > bound || e >= value[kCount - 1]) continue;
    int k = kCount - 1;
    for (; k > 0 && value[k - 1] > e; k--) {
      value[k] = value[k - 1];
      index[k] = index[k - 1];
    }
    value[k] = e;
    index[k] = i;
  }
}

}  // namespace orsunenc
