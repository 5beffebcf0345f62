#include "transfer/SliceSize.h"

#include <algorithm>

namespace dovrel {

void SliceSize::Took(size_t items, double ms) {
  if (items == 0) return;
  // The first slice also pays for what is done once (fonts, the first
  // drawing): it says nothing of the next.
  if (++slices_ == 1) return;
  const double n = double(items), t = std::max(ms, 0.0);
  // A slice far from what the line foretold: the machine's pace changed
  // (a load came or went), and the slices before count for little.
  if (w_ > 0) {
    const double foretold = fixedMs_ + itemMs_ * n;
    if (t > 2 * foretold + 2 || t < foretold / 3 - 2) {
      for (double* sum : {&w_, &n_, &t_, &nn_, &nt_}) *sum *= 0.1;
    }
  }
  // The line through the slices' (items, time), the recent ones weighing
  // most.
  constexpr double kKeep = 0.8;
  w_ = kKeep * w_ + 1;
  n_ = kKeep * n_ + n;
  t_ = kKeep * t_ + t;
  nn_ = kKeep * nn_ + n * n;
  nt_ = kKeep * nt_ + n * t;
  const double meanN = n_ / w_, meanT = t_ / w_;
  const double varN = nn_ / w_ - meanN * meanN, cov = nt_ / w_ - meanN * meanT;
  if (varN > 0.01 * meanN * meanN) {
    // Slices of different sizes: the slope is the time of an item. Time
    // that does not grow with the items is all fixed.
    itemMs_ = cov > 0 ? cov / varN : 0;
    fixedMs_ = std::max(0.0, meanT - itemMs_ * meanN);
    itemMs_ = (meanT - fixedMs_) / meanN;
  } else {
    // Slices alike in size tell the two parts apart no better than one:
    // the fixed part stays as learnt, the rest is the items'.
    fixedMs_ = std::min(fixedMs_, meanT);
    itemMs_ = (meanT - fixedMs_) / meanN;
  }
  // The budget less the fixed part for the items, or as long again as
  // that part (up to four budgets), whichever is more.
  const double forItems = std::max(budgetMs_ - fixedMs_, std::min(fixedMs_, 4 * budgetMs_));
  const double fits = itemMs_ > 0 ? forItems / itemMs_ : double(kMost);
  // At most twice as many as the last held: a few quick items tell little
  // about many.
  const double next = std::min(fits, 2.0 * n);
  // Slices a fifth below and a quarter above it by turns, so that they
  // differ enough in size to tell the fixed part from the items'.
  const size_t below = std::clamp<size_t>(size_t(0.8 * next), kLeast, kMost);
  next_ = slices_ % 2 ? std::min(kMost, std::max(size_t(1.25 * next), below + below / 2)) : below;
}

}  // namespace dovrel
