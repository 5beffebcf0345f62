/*
 * Computes the scrolling title's geometry and edge colours without a window: the text bitmap's
 * width, where a pass starts, how the offset advances and wraps each step, and a rounded colour
 * gradient. NextOffset wraps to the same offset that StartOffset gives, so each pass restarts
 * where the first began.
 */
#include "player/ScrollGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace dovrel {

int TextBitmapWidth(int textWidth, int controlWidth) {
  // 64-bit sum so that text plus two control widths cannot overflow; negative widths count as 0.
  int64_t w = int64_t(std::max(textWidth, 0)) + 2 * int64_t(std::max(controlWidth, 0));
  return int(std::min<int64_t>(w, kMaxTextBitmapWidth));
}

int StartOffset(ScrollDirection direction, int controlWidth, int textBitmapWidth) {
  return direction == ScrollDirection::RightToLeft ? 0 : controlWidth - textBitmapWidth;
}

int NextOffset(int offset, ScrollDirection direction, int jump, int controlWidth, int textBitmapWidth) {
  const int end = controlWidth - textBitmapWidth;
  if (direction == ScrollDirection::RightToLeft) {
    offset -= jump;
    // E.g. control 100, bitmap 300: end is -200, and -195 stepped by 10 reaches -205, so the pass
    // restarts at 0.
    if (offset <= end) offset = 0;
  } else {
    offset += jump;
    if (offset >= 0) offset = end;
  }
  return offset;
}

int TextTop(ScrollLayout layout, int controlHeight, int textHeight) {
  switch (layout) {
    case ScrollLayout::Top: return 0;
    case ScrollLayout::Center: return controlHeight / 2 - textHeight / 2;
    case ScrollLayout::Bottom: return controlHeight - textHeight;
  }
  return 0;
}

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  bool negative = (p < 0) != (c < 0);
  // Half the divisor is added to the magnitude, so 5 * 1 / 2 gives (5 + 1) / 2 = 3.
  int64_t q = (std::llabs(p) + std::llabs(int64_t(c)) / 2) / std::llabs(int64_t(c));
  return int(negative ? -q : q);
}

std::wstring GradientRangeText(int n) {
  return L"ColorIndex can't be less than 1 or greater than " + std::to_wstring(n);
}

uint32_t GradientRGB(uint32_t from, uint32_t to, int i, int n) {
  if (i < 1 || i > n) throw std::out_of_range("gradient colour index");
  if (n == 1) return from & 0xFFFFFF;
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int f = int((from >> shift) & 0xFF), t = int((to >> shift) & 0xFF);
    // Colour 1 gives `from`'s channel exactly and colour n gives `to`'s.
    int v = f + MulDivRound(i - 1, t - f, n - 1);
    result |= uint32_t(v & 0xFF) << shift;
  }
  return result;
}

}  // namespace dovrel
