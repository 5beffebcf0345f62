// Pellori's own controls on its forms, drawn into bitmaps and read at pixel
// columns: the level meter's segments and bevel, and the LED digits' dots
// and segments.
#include "FormsFixture.h"

using namespace formsfixture;

namespace {

TEST(PelloriMeter, SegmentsAtPixelColumns) {
  Tdbmeter* m = form()->DBMeter;  // 250 x 7, 25 segments of 10 pixels
  auto colour = [&](int x) { return m->Picture().Pixel(x, 3); };
  auto segment = [&](int i) { return colour(10 * (i - 1) + 4); };
  m->SetPosition(0);
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(segment(i), clGray) << i;
  EXPECT_EQ(colour(9), clSilver);  // separator at the end of a segment

  m->SetPosition(57);  // 15 segments: 14 green and the first yellow
  EXPECT_EQ(segment(1), clLime);
  EXPECT_EQ(segment(14), clLime);
  EXPECT_EQ(segment(15), clYellow);
  EXPECT_EQ(segment(16), clGray);
  EXPECT_EQ(segment(25), clGray);
  m->SetPosition(2);  // rounds to no segment, yet a level shows one
  EXPECT_EQ(segment(1), clLime);
  EXPECT_EQ(segment(2), clGray);
  m->SetPosition(1000);
  EXPECT_EQ(segment(22), clRed);
  EXPECT_EQ(segment(25), clRed);

  // Bevel, lowered: grey at the top and left, white at the bottom and right.
  EXPECT_EQ(m->Picture().Pixel(100, 0), clGray);
  EXPECT_EQ(m->Picture().Pixel(0, 3), clGray);
  EXPECT_EQ(m->Picture().Pixel(100, 6), clWhite);
  EXPECT_EQ(m->Picture().Pixel(249, 3), clWhite);

  // Setting the same value paints nothing.
  const int paints = m->PaintCount();
  m->SetPosition(1000);
  m->SetGreens(14);
  EXPECT_EQ(m->PaintCount(), paints);

  // One segment only, at the level.
  m->SetShowJustOne(true);
  m->SetPosition(40);
  EXPECT_EQ(segment(10), clLime);
  EXPECT_EQ(segment(9), clGray);
  EXPECT_EQ(segment(11), clGray);
  m->SetShowJustOne(false);

  // Growing from the right.
  m->SetDirection(ddLeftUp);
  m->SetPosition(4);
  EXPECT_EQ(colour(249 - 4), clLime);
  EXPECT_EQ(colour(4), clGray);
  m->SetDirection(ddRightDown);
  m->SetPosition(0);

  // Too narrow for its segments: background and bevel only.
  auto* narrow = new Tdbmeter(form());
  narrow->SetParent(form());
  narrow->SetBounds(0, 0, 40, 7);
  narrow->SetGreens(14);
  narrow->SetYellows(7);
  narrow->SetReds(4);
  narrow->SetPosition(99);
  EXPECT_EQ(narrow->Picture().Pixel(20, 3), clSilver);
  // A bevel of 0 is kept as 1, and one wider than a third of the control too.
  narrow->SetBevelWidth(0);
  EXPECT_EQ(narrow->BevelWidth(), 1);
  narrow->SetBevelWidth(5);
  EXPECT_EQ(narrow->BevelWidth(), 1);
  Free(narrow);
}

TEST(PelloriDisplay, DotsAtPixelColumns) {
  auto* d = new TDisplay(form());
  d->SetParent(form());
  d->SetBounds(0, 0, 21, 27);
  d->SetDigitStyle(ds5x7Dot);
  d->SetSegWidth(3);
  d->SetMargin(2);
  d->SetOnColor(clWhite);
  d->SetOffColor(clMaroon);
  // The dots touch: each 3 x 3 at (2 + 3j, 2 + 3i) of the picture, which
  // lies 1 pixel in; its centre pixel has the fill colour.
  auto check = [&](char c, const uint8_t rows[7]) {
    d->SetDigit(c);
    TBitmap picture;
    ASSERT_TRUE(d->Render(picture));
    EXPECT_EQ(picture.Width(), 19);
    EXPECT_EQ(picture.Height(), 25);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 5; ++j)
        EXPECT_EQ(picture.Pixel(3 + 3 * j, 3 + 3 * i), (rows[i] >> (4 - j)) & 1 ? clWhite : clMaroon)
            << c << " row " << i << " column " << j;
    EXPECT_EQ(picture.Pixel(18, 24), clBlack);  // background right of the dots
  };
  const uint8_t one[7] = {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
  const uint8_t seven[7] = {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
  const uint8_t blank[7] = {};
  check('1', one);
  check('7', seven);
  check(static_cast<char>(200), blank);  // outside the tables: nothing lit
  check(static_cast<char>(0x80), blank);

  // The style and the size recompute the geometry, the size at the next paint.
  const int computed = d->GeometryCount();
  d->SetDigitStyle(ds7Seg);
  EXPECT_EQ(d->GeometryCount(), computed + 1);
  d->SetBounds(0, 0, 120, 200);
  d->SetSegWidth(15);
  d->SetMargin(10);
  d->SetDigit('8');
  TBitmap picture;
  ASSERT_TRUE(d->Render(picture));
  // 7 segments of 120 x 200, margin 10, width 15: the middle bar's centre
  // (M + k + L / 2, v) and the upper left bar's centre are lit; '-' shows
  // only the middle bar.
  EXPECT_EQ(picture.Pixel(60, 100), clWhite);
  EXPECT_EQ(picture.Pixel(17, 50), clWhite);
  d->SetDigit('-');
  ASSERT_TRUE(d->Render(picture));
  EXPECT_EQ(picture.Pixel(60, 100), clWhite);
  EXPECT_EQ(picture.Pixel(17, 50), clMaroon);
  Free(d);
}

}  // namespace
