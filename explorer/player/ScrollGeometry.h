// The arithmetic of the scrolling title: where its text bitmap stands, how it
// moves per timer step and the colours of the faded edges. Kept apart from
// the control so that it can be checked without a window.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dovrel {

enum class ScrollDirection { LeftToRight, RightToLeft };
enum class ScrollLayout { Top, Center, Bottom };

// GDI refuses (or silently fails to draw) bitmaps much wider than this; a
// very long title is cut at its end instead, the hint keeps all of it.
constexpr int kMaxTextBitmapWidth = 32767;

// Width of the bitmap holding the text: one control width of background on
// each side of the text, capped at what GDI can draw.
int TextBitmapWidth(int textWidth, int controlWidth);

// Offset where a pass starts: just beyond the right edge when moving right to
// left, just beyond the left edge otherwise.
int StartOffset(ScrollDirection direction, int controlWidth, int textBitmapWidth);

// One timer step: the offset moves by `jump` and wraps to the start of the
// next pass once the text has left the control.
int NextOffset(int offset, ScrollDirection direction, int jump, int controlWidth, int textBitmapWidth);

// The text's top line within the control.
int TextTop(ScrollLayout layout, int controlHeight, int textHeight);

// a * b / c rounded to the nearest integer, halves away from zero; -1 for c = 0.
int MulDivRound(int a, int b, int c);

// Colour i of n (counted from 1) between `from` and `to`, both 0x00BBGGRR.
// Throws std::out_of_range for i outside 1..n.
uint32_t GradientRGB(uint32_t from, uint32_t to, int i, int n);

// The text of that range error.
std::wstring GradientRangeText(int n);

}  // namespace dovrel
