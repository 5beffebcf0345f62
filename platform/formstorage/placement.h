// Where a window of a stored size lands: at least minWidth x minHeight
// (unless the work area is smaller), wholly inside `work`, whatever the
// stored values say. Portable: Rect is any rectangle of left, top, right and
// bottom (RECT on Windows), so the native fuzz build checks it too.
#pragma once

#include <algorithm>

template <class Rect>
Rect FitPlacement(long long left, long long top, long long width, long long height, int minWidth, int minHeight,
                  const Rect& work) {
  using Coordinate = decltype(work.left);
  const long long areaW = std::max<long long>(static_cast<long long>(work.right) - work.left, 1);
  const long long areaH = std::max<long long>(static_cast<long long>(work.bottom) - work.top, 1);
  const long long w = std::clamp<long long>(width, std::min<long long>(minWidth, areaW), areaW);
  const long long h = std::clamp<long long>(height, std::min<long long>(minHeight, areaH), areaH);
  const long long x = std::clamp<long long>(left, work.left, work.right - w);
  const long long y = std::clamp<long long>(top, work.top, work.bottom - h);
  return Rect{static_cast<Coordinate>(x), static_cast<Coordinate>(y), static_cast<Coordinate>(x + w),
              static_cast<Coordinate>(y + h)};
}
