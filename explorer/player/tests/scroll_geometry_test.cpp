// The scrolling title's arithmetic: bitmap width, passes, layout and fades.
#include <gtest/gtest.h>

#include "player/ScrollGeometry.h"

namespace dovrel {
namespace {

TEST(ScrollGeometry, RightToLeftPassOfTheTitleLabel) {
  // A 100-pixel text in the 153-pixel label.
  const int tbw = TextBitmapWidth(100, 153);
  EXPECT_EQ(tbw, 406);
  int offset = StartOffset(ScrollDirection::RightToLeft, 153, tbw);
  EXPECT_EQ(offset, 0);
  int steps = 0, lowest = 0;
  do {
    offset = NextOffset(offset, ScrollDirection::RightToLeft, 1, 153, tbw);
    lowest = std::min(lowest, offset);
    ++steps;
  } while (offset != 0);
  // The pass visits offsets 0 down to -252, that is 406 − 153 = 253 positions, and the step after
  // -252 wraps back to 0, which ends the loop.
  EXPECT_EQ(steps, 253);
  EXPECT_EQ(lowest, -252);
}

TEST(ScrollGeometry, Steps) {
  const struct {
    ScrollDirection dir;
    int offset, jump, after;
  } cases[] = {
      {ScrollDirection::LeftToRight, -253, 1, -252}, {ScrollDirection::LeftToRight, -1, 1, -253},
      {ScrollDirection::LeftToRight, -3, 5, -253},   {ScrollDirection::RightToLeft, -250, 5, 0},
      {ScrollDirection::RightToLeft, 20, 3, 17},     {ScrollDirection::RightToLeft, -252, 1, 0},
  };
  // Past either end an offset wraps instead of going out of range: left to right, -1 plus 1 and -3
  // plus 5 both restart at -253, and right to left, -250 minus 5 jumps to 0 rather than -255.
  for (const auto& c : cases)
    EXPECT_EQ(NextOffset(c.offset, c.dir, c.jump, 153, 406), c.after) << c.offset << " " << c.jump;
  // Left to right starts at -(406 − 153), the mirror of the right-to-left start at 0.
  EXPECT_EQ(StartOffset(ScrollDirection::LeftToRight, 153, 406), -253);
}

TEST(ScrollGeometry, VeryLongTextIsCapped) {
  EXPECT_EQ(TextBitmapWidth(1000000, 153), kMaxTextBitmapWidth);
  EXPECT_EQ(TextBitmapWidth(2000000000, 2000000000), kMaxTextBitmapWidth);
  EXPECT_EQ(TextBitmapWidth(0, 153), 306);   // an empty text
  // A negative text width counts as zero: only the two label widths, 2 × 10, remain.
  EXPECT_EQ(TextBitmapWidth(-5, 10), 20);
}

TEST(ScrollGeometry, Layout) {
  EXPECT_EQ(TextTop(ScrollLayout::Top, 18, 13), 0);
  // (18 − 13) / 2 = 2.5 rounds up to 3; the bottom layout puts the text at 18 − 13 = 5.
  EXPECT_EQ(TextTop(ScrollLayout::Center, 18, 13), 3);
  EXPECT_EQ(TextTop(ScrollLayout::Bottom, 18, 13), 5);
}

TEST(ScrollGeometry, GradientRunsFromFirstToLast) {
  const uint32_t black = 0, aqua = 0xFFFF00, green = 0x008000;
  EXPECT_EQ(GradientRGB(black, aqua, 1, 10), black);
  EXPECT_EQ(GradientRGB(black, aqua, 10, 10), aqua);
  EXPECT_EQ(GradientRGB(black, aqua, 2, 10), 0x1C1C00u);   // 255 / 9 = 28.33
  EXPECT_EQ(GradientRGB(black, aqua, 5, 10), 0x717100u);   // 1020 / 9 = 113.3
  EXPECT_EQ(GradientRGB(aqua, green, 2, 3), 0x7FBF00u);    // -127.5 and -63.5 round away from zero
  EXPECT_EQ(GradientRGB(aqua, black, 1, 1), aqua);         // one colour: the first
  for (int i : {0, 11, -1}) EXPECT_THROW(GradientRGB(black, aqua, i, 10), std::out_of_range) << i;
  EXPECT_THROW(GradientRGB(black, aqua, 1, 0), std::out_of_range);  // no fade at all
  EXPECT_EQ(GradientRangeText(10), L"ColorIndex can't be less than 1 or greater than 10");
  // The product is divided with rounding away from zero, so -1.5 becomes -2 and 1.5 becomes 2; a
  // zero divisor gives -1.
  EXPECT_EQ(MulDivRound(-1, 3, 2), -2);
  EXPECT_EQ(MulDivRound(1, 3, 2), 2);
  EXPECT_EQ(MulDivRound(5, 5, 0), -1);
}

}  // namespace
}  // namespace dovrel
