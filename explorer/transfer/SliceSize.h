// How many rows and details of an add's news the window applies in one
// slice (TransAddThread), so that a slice lasts about `budgetMs` and the
// window is back at its input and painting by then. A slice costs some time
// whatever it holds (the list brought up to date, its scroll bars with it:
// some 20 ms under wine) and some for each item; both are learnt from the
// slices before, as a straight line through their (items, time). When the
// fixed part is most of the budget, the items get as long again (up to four
// budgets), so that the rows still come at a fair pace on a slow or busy
// machine. Portable: the caller measures the time.
#pragma once

#include <cstddef>

namespace dovrel {

class SliceSize {
 public:
  static constexpr size_t kFirst = 50, kLeast = 10, kMost = 20000;
  explicit SliceSize(double budgetMs) : budgetMs_(budgetMs) {}
  size_t Next() const { return next_; }
  // A slice of `items` took `ms`.
  void Took(size_t items, double ms);
  // The line learnt so far: the fixed time of a slice and the time of an item.
  double FixedMs() const { return fixedMs_; }
  double ItemMs() const { return itemMs_; }

 private:
  double budgetMs_;
  size_t next_ = kFirst;
  // Weighted sums over the slices so far, older ones weighing less.
  double w_ = 0, n_ = 0, t_ = 0, nn_ = 0, nt_ = 0;
  double fixedMs_ = 0, itemMs_ = 0;
  int slices_ = 0;
};

}  // namespace dovrel
