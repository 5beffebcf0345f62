// The display controls.
#include "mmtools/mmdisplay.h"

#include <algorithm>
#include <cmath>

#include "mmtools/mmanalysis.h"

namespace {

// Sets a solid brush in the given colour and fills the rectangle from (x1, y1) up to (x2, y2);
// every control here paints through it, so each call leaves the canvas brush changed.
void Fill(TCanvas& c, int x1, int y1, int x2, int y2, TColor color) {
  c.Brush.Color = color;
  c.Brush.Style = bsSolid;
  RECT r{x1, y1, x2, y2};
  c.FillRect(r);
}

// A seven-segment digit in the rectangle; -1 draws all segments dark.
void DrawDigit(TCanvas& c, const RECT& r, int digit, TColor on, TColor off) {
  static const unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // Any value outside 0..9, -1 included, gives an empty mask, so every segment is drawn in the off
  // colour instead of being skipped.
  const unsigned lit = digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
  // Segment thickness is a sixth of the shorter side and at least 1; the default 12x20 digit gives
  // t = 2.
  const int w = r.right - r.left, h = r.bottom - r.top, t = std::max(1, std::min(w, h) / 6);
  const int x1 = r.left + 1, x2 = r.right - 1, y1 = r.top + 1, ym = r.top + h / 2, y2 = r.bottom - 1;
  // Bit i of the mask lights seg[i]; the last rectangle is the middle bar, centred on ym with
  // thickness t.
  const RECT seg[7] = {{x1 + t, y1, x2 - t, y1 + t},          {x2 - t, y1 + t, x2, ym},
                       {x2 - t, ym, x2, y2 - t},               {x1 + t, y2 - t, x2 - t, y2},
                       {x1, ym, x1 + t, y2 - t},               {x1, y1 + t, x1 + t, ym},
                       {x1 + t, ym - t / 2, x2 - t, ym - t / 2 + t}};
  // Each segment is painted on every call, lit or dark, so the digit fully covers what was drawn
  // before.
  for (int i = 0; i < 7; ++i) Fill(c, seg[i].left, seg[i].top, seg[i].right, seg[i].bottom, (lit >> i) & 1 ? on : off);
}

}  // namespace

// ---- LED digits, panels, lamp -------------------------------------------------------------

TMMLEDDigit::TMMLEDDigit(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 12, 20); }

// Negatives become 0; SetValue(47) hands 4 to NextDigit and keeps 7, and the hand-on comes before
// the early return so the chain updates even when these units are unchanged.
void TMMLEDDigit::SetValue(int value) {
  value = std::max(0, value);
  if (NextDigit) NextDigit->SetValue(value / 10);
  value %= 10;
  if (value == value_) return;
  value_ = value;
  Invalidate();
}

void TMMLEDDigit::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), clBlack);
  // A disabled digit uses OffColor for the colon and is drawn with -1, so it shows all segments
  // dark.
  const TColor on = Enabled() ? LEDColor : OffColor;
  if (Colon) {
    // The colon dots are a fifth of the width (at least 2) square, centred horizontally at one and
    // two thirds of the height.
    const int s = std::max(2, Width() / 5), x = (Width() - s) / 2;
    Fill(c, x, Height() / 3 - s / 2, x + s, Height() / 3 + s / 2 + 1, on);
    Fill(c, x, 2 * Height() / 3 - s / 2, x + s, 2 * Height() / 3 + s / 2 + 1, on);
    return;
  }
  DrawDigit(c, RECT{0, 0, Width(), Height()}, Enabled() ? value_ : -1, on, OffColor);
}

TMMLEDPanel::TMMLEDPanel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 36, 20); }

void TMMLEDPanel::SetValue(int value) {
  if (value == value_) return;
  value_ = value;
  Invalidate();
}

std::wstring TMMLEDPanel::Text() const {
  // A negative value shows as 0; with NumDigits 3, 1234 shows "234" and 7 shows "  7".
  std::wstring digits = std::to_wstring(std::max(0, value_));
  if (int(digits.size()) > NumDigits) digits = digits.substr(digits.size() - size_t(NumDigits));
  return std::wstring(size_t(NumDigits) - digits.size(), L' ') + digits;
}

void TMMLEDPanel::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), clBlack);
  const std::wstring text = Text();
  // Each digit gets Width / NumDigits pixels, so the default 36-wide three-digit panel has
  // 12-pixel cells; leftover pixels at the right stay black.
  const int w = Width() / std::max(1, NumDigits);
  for (int i = 0; i < NumDigits; ++i) {
    const wchar_t ch = text[size_t(i)];
    // Blank padding and a disabled panel draw -1, which leaves every segment dark.
    DrawDigit(c, RECT{i * w, 0, (i + 1) * w, Height()}, Enabled() && ch != L' ' ? ch - L'0' : -1, LEDColor,
              OffColor);
  }
}

TMMLEDMode::TMMLEDMode(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 40, 12); }

void TMMLEDMode::SetMode(TMMLEDModeKind mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Invalidate();
}

void TMMLEDMode::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), clBlack);
  const int half = Width() / 2;
  // The left half is the mono lamp and the right half the stereo lamp, each inset by two pixels; a
  // disabled control shows both dark.
  Fill(c, 2, 2, half - 2, Height() - 2, Enabled() && mode_ == lmMono ? LEDColor : OffColor);
  Fill(c, half + 2, 2, Width() - 2, Height() - 2, Enabled() && mode_ == lmStereo ? LEDColor : OffColor);
}

// ---- Meters ------------------------------------------------------------------------------------

void TMMLevelControl::SetValue(int percent) {
  percent = std::max(0, std::min(100, percent));
  if (percent == value_) return;
  value_ = percent;
  PaintNow();  // meters follow every played buffer
}

void TMMLevelControl::Attach(TMMConnector* connector) {
  // The callback captures this by pointer, so the control must stay alive as long as the connector
  // may call it; it does nothing without a format or while disabled.
  connector->Attach([this](const TMMBuffer& b, const TMMWaveFormat* f) {
    if (f && Enabled()) SetValue(LevelPercent(PeakDb(b.Data, b.Count, *f, Channel)));
  });
}

TMMLevel::TMMLevel(TComponent* owner) : TMMLevelControl(owner) { SetBounds(0, 0, 100, 8); }

void TMMLevel::Paint() {
  TCanvas& c = Canvas();
  const int bw = BevelWidth;
  Fill(c, 0, 0, Width(), Height(), clGray);
  Fill(c, bw, bw, Width() - bw, Height() - bw, BackColor);
  const int span = Width() - 2 * bw;
  // Multiplying before dividing keeps precision: width 100 with bevel 1 gives span 98, and 50
  // percent fills 49 pixels.
  const int filled = span * Value() / 100;
  // The bar is cut into 2-pixel blocks with 1-pixel gaps, the last block clipped at the filled
  // width.
  for (int x = 0; x < filled; x += 3) Fill(c, bw + x, bw + 1, bw + std::min(x + 2, filled), Height() - bw - 1, BarColor);
}

TMMLevelScale::TMMLevelScale(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 100, 10); }

void TMMLevelScale::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), clBlack);
  c.Pen.Color = clSilver;
  // FloorDb is held at -1 or below so the division by -floor is never by zero.
  const int floor = std::min(-1, FloorDb);
  // Ticks go every 10 dB from the floor up; only a floor that is a multiple of 10 puts a tick on 0
  // dB (-65 stops at -5).
  for (int db = floor; db <= 0; db += 10) {
    // With -60 dB and width 100 the ticks land at x 0, 16, 33, 49, 66, 82 and 99.
    const int x = (Width() - 1) * (db - floor) / -floor;
    c.MoveTo(x, 0);
    c.LineTo(x, Height() / 2);
  }
}

TMMMeter::TMMMeter(TComponent* owner) : TMMLevelControl(owner) { SetBounds(0, 0, 60, 36); }

void TMMMeter::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), 0x80FFFF);
  // The needle swings from 135 to 45 degrees about the bottom centre.
  const double angle = (135 - 90 * Value() / 100.0) * 3.14159265358979323846 / 180;
  // The needle is capped by half the width and the height, less 3; the default 60x36 meter gives
  // 27 pixels.
  const int cx = Width() / 2, cy = Height() - 2, len = std::min(Width() / 2, Height()) - 3;
  c.Pen.Color = clBlack;
  c.MoveTo(cx, cy);
  // The sine term is subtracted because screen y grows downward.
  c.LineTo(cx + int(std::lround(len * std::cos(angle))), cy - int(std::lround(len * std::sin(angle))));
}

// ---- Spectrum -----------------------------------------------------------------------------------

TMMSpectrum::TMMSpectrum(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 64, 36); }

void TMMSpectrum::SetValues(const std::vector<int>& values) {
  // The old peaks are copied so the control can tell below whether anything visible changed.
  const std::vector<int> oldPeaks = peaks_;
  const bool same = values == values_;
  values_ = values;
  peaks_.resize(values_.size(), 0);
  // New bands start with peak 0; a peak of 80 under values of 50 falls to 77, 74, 71 on successive
  // calls.
  for (size_t i = 0; i < values_.size(); ++i) peaks_[i] = std::max(values_[i], peaks_[i] - 3);  // peaks fall slowly
  if (Kind == skScroll) {
    history_.push_back(values_);
    // In scroll mode each call adds a column and drops the oldest once there are more columns than
    // pixels of width, so it always repaints.
    if (int(history_.size()) > std::max(1, Width())) history_.erase(history_.begin());
  } else if (same && peaks_ == oldPeaks) {
    return;  // nothing to draw anew
  }
  PaintNow();  // the spectrum follows every played buffer
}

void TMMSpectrum::Clear() {
  // The band count stays, so Paint still draws the bands, now at zero.
  std::fill(values_.begin(), values_.end(), 0);
  std::fill(peaks_.begin(), peaks_.end(), 0);
  history_.clear();
  Invalidate();
}

void TMMSpectrum::Attach(TMMConnector* connector) {
  connector->Attach([this](const TMMBuffer& b, const TMMWaveFormat* f) {
    if (f && Enabled()) SetValues(Spectrum(b.Data, b.Count, *f, FFTLength));
  });
}

void TMMSpectrum::Paint() {
  TCanvas& c = Canvas();
  Fill(c, 0, 0, Width(), Height(), clBlack);
  if (values_.empty()) return;
  const int n = int(values_.size()), h = Height();
  if (Kind == skScroll) {
    for (size_t col = 0; col < history_.size(); ++col)
      for (int i = 0; i < n && i < h; ++i) {
        const int v = history_[col][size_t(i)];
        // Column index is the x position; band i goes up from the bottom row at i*h/n, bands past
        // the height are skipped and brighter green means a higher value.
        if (v > 0) c.SetPixel(int(col), h - 1 - i * h / n, RGB(0, 55 + 2 * v, 0));
      }
    return;
  }
  // Bar pitch is Width / n and at least 1: 64 pixels for 32 bands gives 2, with 1-pixel bars and
  // 1-pixel gaps.
  const int w = std::max(1, Width() / n);
  c.Pen.Color = clLime;
  for (int i = 0; i < n; ++i) {
    // The percent maps to a row, so 100 reaches the top row and 0 the bottom edge.
    const int top = h - values_[size_t(i)] * h / 100, x = i * w;
    switch (Kind) {
      case skBars: Fill(c, x, top, x + std::max(1, w - 1), h, clLime); break;
      case skLines: c.MoveTo(x, h); c.LineTo(x, top); break;
      // Peaks mode draws no bars; only the peak marks below show.
      case skPeaks: break;
      case skDots: c.SetPixel(x, std::min(h - 1, top), clLime); break;
      case skVLines:
        // This mode joins consecutive band tops with a line, so drawing starts at the second band.
        if (i > 0) {
          c.MoveTo(x - w, h - values_[size_t(i - 1)] * h / 100);
          c.LineTo(x, top);
        }
        break;
      case skScroll: break;
    }
    if (NumPeaks > 0 || Kind == skPeaks) {
      // Clamped to the last row so a zero peak still shows as a mark at the bottom.
      const int py = std::min(h - 1, h - peaks_[size_t(i)] * h / 100);
      Fill(c, x, py, x + std::max(1, w - 1), py + 1, clYellow);
    }
  }
}
