/*
 * Draws one character as a 7-segment digit, a 16-segment character or a 5 x 7 dot matrix.
 * ComputeGeometry turns the size, style, margin and segment width into origins and two lengths.
 * DrawCharacter reads the lit bits from the font tables and draws each segment or dot in the on or
 * off colours. Render recomputes the geometry when the size has changed, fills the background and
 * draws into a bitmap, and Paint copies that bitmap one pixel in. Setters that only change colours
 * or the character repaint; setters that change shape recompute the geometry first.
 */
#include "Display.h"

#include "DisplayFont.h"

namespace {
constexpr int kDotColumns = 5;
}

TDisplay::TDisplay(TComponent* owner) : TGraphicControl(owner) {
  SetParentColor(false);
  SetColor(clBlack);  // opaque: nothing of the parent shows through
  SetBounds(Left(), Top(), 120, 200);
  // Computed here so the origins match the initial 120 x 200 size before the first paint.
  ComputeGeometry();
}

void TDisplay::SetDigit(char v) { Change(digit_, v); }

void TDisplay::Refresh() {
  // Without a window handle nothing is drawn now; the first Paint draws the current state.
  if (HandleAllocated()) Repaint();
}

// Origins of the segments or dots for the present size, style, margin and
// segment width. Small controls give negative lengths; they are drawn so.
void TDisplay::ComputeGeometry() {
  ++geometryCount_;
  geoWidth_ = Width();
  geoHeight_ = Height();
  const int W = Width(), H = Height(), M = margin_, S = segWidth_;
  // With the defaults W=120, H=200, M=10, S=15: k=7, v=100, so horizontal_=85 and
  // vertical_=100-15-7-10=68.
  const int k = S / 2, h = W / 2, v = H / 2;
  switch (digitStyle_) {
    case ds7Seg: {
      horizontal_ = W - 2 * M - S;
      vertical_ = v - S - k - M;
      const POINT o[7] = {{M + k, M},     {M + k, v - k}, {M + k, H - M - S}, {M, M + S},
                          {W - M - S, M + S}, {M, v + k}, {W - M - S, v + k}};
      for (int i = 0; i < 7; ++i) origin_[i] = o[i];
      break;
    }
    case ds16Seg: {
      horizontal_ = h - M - S;
      vertical_ = v - S - M;
      // Diagonals keep their two end points in pairs of origins (16 .. 23).
      const POINT o[16] = {{M + k, M},     {h + k, M},     {M, M + k},     {M + S + k, M + S + k},
                           {h - k, M + k}, {h + S, v - S}, {W - M - S, M + k}, {M + k, v - k},
                           {h + k, v - k}, {M, v + k},     {M + S + k, H - M - S - k}, {h - k, v + k},
                           {h + S, v + S}, {W - M - S, v + k}, {M + k, H - M - S}, {h + k, H - M - S}};
      for (int i = 0; i < 16; ++i) origin_[i] = o[i];
      origin_[16] = {h - S, v - S};                  // end of 3
      origin_[17] = {W - M - S - k, M + S + k};      // end of 5
      origin_[18] = {h - S, v + S};                  // end of 10
      origin_[19] = {W - M - S - k, H - M - S - k};  // end of 12
      break;
    }
    case ds5x7Dot:
    case ds5x7Bulb: {
      // With 120 x 200 and S=15: (120-20-75)/4=6 and (200-20-105)/6=12. Integer division leaves
      // the remainder at the right and bottom.
      horizontal_ = (W - 2 * M - 5 * S) / 4;  // column gap
      vertical_ = (H - 2 * M - 7 * S) / 6;    // row gap
      // Dot (row i, column j) is at index i*5+j, so the 35 dots fill origin_ exactly.
      for (int i = 0; i < pellori::kDotRows; ++i)
        for (int j = 0; j < kDotColumns; ++j)
          origin_[i * kDotColumns + j] = {M + j * (S + horizontal_), M + i * (S + vertical_)};
      break;
    }
  }
}

void TDisplay::Select(TCanvas& c, bool lit) {
  c.Brush.Color = lit ? onColor_ : offColor_;
  c.Pen.Color = lit ? penOnColor_ : penOffColor_;
}

void TDisplay::Hexagon(TCanvas& c, int X, int Y, int w, int h) {
  const int k = segWidth_ / 2;
  // A taller than wide shape is a standing segment, pointed top and bottom; otherwise it is lying,
  // pointed left and right, each point k deep.
  if (w < h) {
    const POINT p[6] = {{X, Y + k}, {X + k, Y}, {X + w, Y + k}, {X + w, Y + h - k}, {X + k, Y + h}, {X, Y + h - k}};
    c.Polygon(p, 6);
  } else {
    const POINT p[6] = {{X, Y + k}, {X + k, Y}, {X + w - k, Y}, {X + w, Y + k}, {X + w - k, Y + h}, {X + k, Y + h}};
    c.Polygon(p, 6);
  }
}

void TDisplay::DrawCharacter(TCanvas& c) {
  // The cast keeps codes from 128 on positive, so they reach the tables as 128 to 255.
  const auto code = static_cast<unsigned char>(digit_);
  const int S = segWidth_, k = S / 2, L = horizontal_, V = vertical_;
  c.Pen.Width = 1;
  c.Pen.Style = psSolid;
  c.Brush.Style = bsSolid;
  switch (digitStyle_) {
    case ds7Seg: {
      const uint16_t bits = pellori::SevenSegmentBits(code);
      for (int i = 0; i < 7; ++i) {
        Select(c, bits & (1u << i));
        // Segments 0 to 2 are the horizontal bars of length L; the rest stand with height V.
        const bool lying = i < 3;
        Hexagon(c, origin_[i].x, origin_[i].y, lying ? L : S, lying ? S : V);
      }
      break;
    }
    case ds16Seg: {
      const uint16_t bits = pellori::SixteenSegmentBits(code);
      for (int i = 0; i < 16; ++i) {
        Select(c, bits & (1u << i));
        const int X = origin_[i].x, Y = origin_[i].y;
        auto quad = [&](POINT a, POINT b, POINT d, POINT e) {
          const POINT p[4] = {a, b, d, e};
          c.Polygon(p, 4);
        };
        auto falling = [&](POINT a, POINT b) {
          const POINT p[6] = {a, {a.x + k, a.y}, {b.x, b.y - S}, b, {b.x - k, b.y}, {a.x, a.y + S}};
          c.Polygon(p, 6);
        };
        auto rising = [&](POINT a, POINT b) {
          const POINT p[6] = {a, {a.x, a.y - S}, {b.x - k, b.y}, b, {b.x, b.y + S}, {a.x + k, a.y}};
          c.Polygon(p, 6);
        };
        switch (i) {
          case 0: case 1:  // long edge on top
            quad({X, Y}, {X + S, Y + S}, {X + L - S, Y + S}, {X + L, Y});
            break;
          case 14: case 15:  // long edge at the bottom
            quad({X, Y + S}, {X + S, Y}, {X + L - S, Y}, {X + L, Y + S});
            break;
          case 2: case 9:  // long edge on the left
            quad({X, Y}, {X + S, Y + S}, {X + S, Y + V - S}, {X, Y + V});
            break;
          case 6: case 13:  // long edge on the right
            quad({X + S, Y}, {X, Y + S}, {X, Y + V - S}, {X + S, Y + V});
            break;
          // Each diagonal runs from its own origin to the end point stored for it in origins 16 to
          // 19.
          case 3: falling(origin_[3], origin_[16]); break;
          case 5: rising(origin_[5], origin_[17]); break;
          case 10: rising(origin_[10], origin_[18]); break;
          case 12: falling(origin_[12], origin_[19]); break;
          case 4: case 11: Hexagon(c, X, Y, S, V); break;
          default: Hexagon(c, X, Y, L, S); break;  // 7, 8: the middle bar
        }
      }
      break;
    }
    case ds5x7Dot:
    case ds5x7Bulb: {
      const uint8_t* rows = pellori::DotMatrixRows(code);
      for (int i = 0; i < pellori::kDotRows; ++i) {
        for (int j = 0; j < kDotColumns; ++j) {
          // Bit 4 of a row is the leftmost dot, so column j tests bit 4-j.
          Select(c, rows[i] & (1u << (4 - j)));
          const POINT o = origin_[i * kDotColumns + j];
          if (digitStyle_ == ds5x7Dot) {
            c.Rectangle(o.x, o.y, o.x + S, o.y + S);
          } else {
            c.Ellipse(o.x, o.y, o.x + S, o.y + S);
          }
        }
      }
      break;
    }
  }
}

bool TDisplay::Render(TBitmap& picture) {
  // A resize does not go through Reshape, so the stored size is compared here and the geometry is
  // recomputed when it differs.
  if (Width() != geoWidth_ || Height() != geoHeight_) ComputeGeometry();
  // At 2 pixels or less there is no bitmap, and Paint leaves the control unpainted.
  if (Width() <= 2 || Height() <= 2) return false;
  picture.SetSize(Width() - 2, Height() - 2);
  TCanvas& c = picture.Canvas();
  RECT all{0, 0, Width() - 2, Height() - 2};
  c.Brush.Style = bsSolid;
  c.Brush.Color = backColor_;
  c.FillRect(all);
  DrawCharacter(c);
  return true;
}

void TDisplay::Paint() {
  TBitmap picture;
  if (!Render(picture)) return;
  // The bitmap lands one pixel in from each edge; the outer one-pixel ring is not drawn here.
  RECT dest{1, 1, Width() - 1, Height() - 1};
  RECT src{0, 0, Width() - 2, Height() - 2};
  Canvas().CopyRect(dest, picture.Canvas(), src);
}
