/*
 * Tdbmeter draws its level into its own bitmap_. Paint fills the bitmap with the separator colour,
 * draws the segments and then the bevel, and copies the result to the screen only when a window
 * handle and canvas exist. Every property setter goes through Change, which repaints at once.
 * LitCount turns position_ into a segment count through pellori::MeterLitCount, using the zone
 * counts and maxima.
 */
#include "LevelMeter.h"

#include <algorithm>

Tdbmeter::Tdbmeter(TComponent* owner) : TGraphicControl(owner) { SetBounds(Left(), Top(), 80, 17); }

void Tdbmeter::SetBevelWidth(int v) {
  // Both zero and a width above a third of either side become 1. At the default 80 by 17, anything
  // above 5 falls back to 1.
  if (v == 0) v = 1;
  if (v > Height() / 3 || v > Width() / 3) v = 1;
  Change(bevelWidth_, v);
}

int Tdbmeter::LitCount() const {
  int count = pellori::MeterLitCount({greens_, yellows_, reds_, greenMax_, yellowMax_, redMax_}, position_);
  // A nonzero level always lights at least one segment, even when the scale rounds it to none.
  if (count == 0 && position_ != 0) count = 1;
  return count;
}

void Tdbmeter::DrawSegments(TCanvas& c, int width, int height) {
  const int n = greens_ + yellows_ + reds_;
  if (n <= 0) return;
  const bool horizontal = style_ == dsHorizontal;
  // Segment length is the axis split evenly. For example, 80 pixels over 6 segments gives 13, and
  // the 2 pixels left over keep the separator fill.
  const int s = (horizontal ? width : height) / n;
  const int cross = horizontal ? height : width;
  // When a segment is no longer than its separator, nothing is drawn.
  if (s <= sepWidth_) return;
  const int count = LitCount();
  // Along the segment axis, ddLeftUp counts from the right or bottom end.
  const int axisEnd = (horizontal ? width : height) - 1;
  auto along = [&](int a) { return direction_ == ddLeftUp ? axisEnd - a : a; };
  auto box = [&](int a1, int a2) {
    if (horizontal) {
      c.Rectangle(along(a1), 0, along(a2), cross - 1);
    } else {
      c.Rectangle(0, along(a1), cross - 1, along(a2));
    }
  };
  for (int i = 1; i <= n; ++i) {
    bool lit = i <= count;
    // In single mode, only the segment whose index equals the lit count is shown lit.
    if (showJustOne_) lit = lit && i >= count;
    TColor colour;
    // Zones by index: with 3 greens, 2 yellows and 1 red, segments 1 to 3 are green, 4 and 5
    // yellow, and 6 red.
    if (i > greens_ + yellows_) {
      colour = lit ? redColor_ : redBack_;
    } else if (i > greens_) {
      colour = lit ? yellowColor_ : yellowBack_;
    } else {
      colour = lit ? greenColor_ : greenBack_;
    }
    c.Pen.Color = c.Brush.Color = colour;
    box(s * (i - 1), s * i);
    if (sepWidth_ > 0) {
      c.Pen.Color = c.Brush.Color = sepColor_;
      // The separator overwrites the last pixels at the end of each segment.
      box(s * i - sepWidth_, s * i + 1);
    }
  }
}

void Tdbmeter::DrawBevel(TCanvas& c, int w, int h) {
  int b = bevelStyle_ == bvNone ? 0 : bevelWidth_;
  // Too wide a bevel drawn here also falls back to 1.
  if (b > h / 3 || b > w / 3) b = 1;
  if (b <= 0) return;
  const bool lowered = bevelStyle_ == bvLowered;
  c.Pen.Color = lowered ? clWhite : clGray;
  for (int i = 0; i < b; ++i) {  // bottom and right edges
    c.MoveTo(-1, h - 1 - i);
    c.LineTo(w - 1 - i, h - 1 - i);
    c.LineTo(w - 1 - i, -1);
  }
  c.Pen.Color = lowered ? clGray : clWhite;
  for (int i = 0; i < b; ++i) {  // top and left edges
    c.MoveTo(w, i);
    c.LineTo(i, i);
    c.LineTo(i, h - b);
  }
}

void Tdbmeter::Paint() {
  // Counted even when the control has no size and nothing is drawn.
  ++paintCount_;
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // The bitmap is reallocated only when the control's size has changed.
  if (bitmap_.Width() != w || bitmap_.Height() != h) bitmap_.SetSize(w, h);
  TCanvas& c = bitmap_.Canvas();
  c.Pen.Width = 0;
  c.Pen.Style = psSolid;
  c.Brush.Style = bsSolid;
  c.Pen.Color = c.Brush.Color = sepColor_;
  c.Rectangle(0, 0, w, h);
  DrawSegments(c, w, h);
  DrawBevel(c, w, h);
  if (HandleAllocated() && Canvas().Handle()) Canvas().Draw(0, 0, bitmap_);
}
