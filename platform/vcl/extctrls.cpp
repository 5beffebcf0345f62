/*
 * Implements a timer component and several TGraphicControl-based controls. TTimer owns a hidden
 * message window whose WM_TIMER callback forwards to OnTimer, and each of its setters restarts the
 * system timer. TImage, TSpeedButton and TGauge draw themselves from their public fields and
 * private state in Paint, while TSplitter and TSpeedButton read mouse messages in WndProc. The
 * splitter captures the mouse and resizes the neighbouring control it found at button-down, and
 * speed buttons sharing a GroupIndex under one parent release each other when one goes down. A
 * disabled single-image glyph is engraved through a file-local 32-bit pixel buffer.
 */
#include "extctrls.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>

#include "graphics.h"

// ---- TTimer ---------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  // The hidden window receives the timer ticks; the callback claims only WM_TIMER. enabled_ is
  // checked again so that a tick queued before disabling does not reach OnTimer.
  window_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg != WM_TIMER) return false;
    if (enabled_ && OnTimer) OnTimer(this);
    return true;
  });
  // enabled_ starts true and interval_ 1000, so a new timer runs at once; ticks are dropped until
  // OnTimer is set.
  Restart();
}

TTimer::~TTimer() {
  // The timer is killed before its window goes, so no tick is posted to a destroyed window.
  KillTimer(window_, 1);
  DeallocateHWnd(window_);
}

void TTimer::Restart() {
  // Killing first means every call restarts the count from zero; id 1 is the only timer on this
  // window, and an interval of 0 leaves it stopped.
  KillTimer(window_, 1);
  if (enabled_ && interval_ > 0) SetTimer(window_, 1, interval_, nullptr);
}

void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  Restart();
}

void TTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  Restart();
}

// ---- TImage ------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  width_ = 105;
  height_ = 105;
}

void TImage::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TImage";
}

void TImage::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  c.FillRect(r);
  // A loaded icon wins over Picture; Stretch and Transparent do not apply to it.
  if (!Icon.Empty()) {
    // Centring with a 105-pixel client and a 32-pixel icon gives (105 - 32) / 2 = 36; an icon
    // larger than the client gets a negative offset and is clipped on both sides.
    Icon.Draw(c.Handle(), Center ? (r.right - Icon.Width()) / 2 : 0, Center ? (r.bottom - Icon.Height()) / 2 : 0);
    return;
  }
  if (Picture.Empty()) return;
  // Copied on every paint, so a change to Transparent shows at the next repaint.
  Picture.Transparent = Transparent;
  if (Stretch) {
    c.StretchDraw(r, Picture);
  } else {
    // Without Center the picture sits at the top-left corner and anything past the client area is
    // clipped.
    int x = Center ? (r.right - Picture.Width()) / 2 : 0, y = Center ? (r.bottom - Picture.Height()) / 2 : 0;
    c.Draw(x, y, Picture);
  }
}

// ---- TSplitter ---------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  width_ = 3;
  height_ = 100;
  // A new splitter is a 3-pixel bar aligned left.
  SetAlign(alLeft);
}

void TSplitter::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TSplitter";
}

void TSplitter::Paint() { Canvas().FillRect(ClientRect()); }

TControl* TSplitter::FindTarget() {
  // The visible control with the same alignment that touches this one.
  if (!Parent()) return nullptr;
  // Only the first match in Controls order is returned, and the edge test is exact: a left
  // splitter at Left 100 finds a control at Left 0 with Width 100, but not one with Width 99.
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    bool touches = (Align() == alLeft && c->Left() + c->Width() == Left()) ||
                   (Align() == alRight && c->Left() == Left() + Width()) ||
                   (Align() == alTop && c->Top() + c->Height() == Top()) ||
                   (Align() == alBottom && c->Top() == Top() + Height());
    if (touches) return c;
  }
  return nullptr;
}

void TSplitter::WndProc(TMessage& m) {
  // Top and bottom splitters drag vertically and show crVSplit; left and right ones drag
  // horizontally and show crHSplit.
  bool horizontal = Align() == alTop || Align() == alBottom;
  // The pointer in screen coordinates: the splitter itself moves while dragged.
  POINT at{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  if (handle_) ::ClientToScreen(handle_, &at);
  switch (m.Msg) {
    case WM_SETCURSOR:
      SetCursor(CursorHandle(horizontal ? crVSplit : crHSplit));
      // TRUE tells Windows the cursor is set, so it does not restore the class cursor.
      m.Result = TRUE;
      return;
    case WM_LBUTTONDOWN:
      // The target is looked up on every press, so changes of alignment or layout since the last
      // drag are respected.
      target_ = FindTarget();
      if (target_) {
        downAt_ = at;
        startSize_ = horizontal ? target_->Height() : target_->Width();
        // Capture keeps mouse moves arriving while the pointer leaves the thin bar.
        SetCapture(Handle());
      }
      m.Result = 0;
      return;
    case WM_MOUSEMOVE:
      if (target_ && GetCapture() == Handle()) {
        // The size is measured from the press point and the starting size, not from the last move.
        // For a right splitter whose target is 200 wide, moving 20 pixels left gives delta -20,
        // negated to 20, so the size becomes 220.
        int delta = horizontal ? at.y - downAt_.y : at.x - downAt_.x;
        if (Align() == alRight || Align() == alBottom) delta = -delta;
        int size = std::max(0, startSize_ + delta);
        // The size is floored at 0 and Accept starts as the MinSize test; OnCanResize may change
        // both the size and Accept before anything is applied.
        bool accept = size >= MinSize;
        if (OnCanResize) OnCanResize(this, size, accept);
        if (accept) {
          if (horizontal) target_->SetHeight(size);
          else target_->SetWidth(size);
        }
      }
      m.Result = 0;
      return;
    case WM_LBUTTONUP:
      if (target_ && GetCapture() == Handle()) {
        ReleaseCapture();
        target_ = nullptr;
        // OnMoved fires only when a drag that held the capture ends, not on a plain click.
        if (OnMoved) OnMoved(this);
      }
      m.Result = 0;
      return;
    default:
      break;
  }
  TGraphicControl::WndProc(m);
}

// ---- TSpeedButton --------------------------------------------------------------------------------

namespace {

// A 32-bit top-down picture whose pixels the code can read and write.
struct PixelPicture {
  // A negative height makes the rows top-down, so At(x, y) counts rows from the top; bits stays
  // valid as long as the bitmap exists.
  PixelPicture(HDC like, int width, int height) : width(width), height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(like);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~PixelPicture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  PixelPicture(const PixelPicture&) = delete;
  PixelPicture& operator=(const PixelPicture&) = delete;
  // Pixels as 0x00RRGGBB.
  uint32_t& At(int x, int y) { return bits[y * width + x]; }
  // COLORREF stores 0x00BBGGRR while the DIB pixels are 0x00RRGGBB, so the bytes are swapped.
  static uint32_t Of(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

  int width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
};

// The disabled look of a glyph that has no image of its own for it, as the
// system draws a disabled picture: the glyph's outline, without its
// colours, engraved into the button face. Its dark pixels (the light ones
// drop out, as they would vanish against the face) are drawn in the
// highlight colour one pixel down and right, then in the shadow colour in
// place.
void DrawEngravedGlyph(HDC dc, int x, int y, HDC glyph, int glyphX, int w, int h, COLORREF key) {
  PixelPicture source(dc, w, h);
  BitBlt(source.dc, 0, 0, w, h, glyph, glyphX, 0, SRCCOPY);
  // GdiFlush makes sure the copy has finished before the pixels are read through bits.
  GdiFlush();
  const uint32_t keyPixel = PixelPicture::Of(key);
  auto dark = [&](int px, int py) {
    const uint32_t p = source.At(px, py) & 0xFFFFFF;
    if (p == keyPixel) return false;
    // Luminance weights red, green and blue by 30, 59 and 11 percent: pure red gives 255 * 30 /
    // 100 = 76 and counts as dark, white gives 255 and drops out; the key colour never counts.
    const int luminance = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
    return luminance < 192;
  };
  const uint32_t highlight = PixelPicture::Of(GetSysColor(COLOR_BTNHIGHLIGHT));
  const uint32_t shadow = PixelPicture::Of(GetSysColor(COLOR_BTNSHADOW));
  // A see-through colour that neither engraving colour can be.
  uint32_t clear = 0xFF00FF;
  while (clear == highlight || clear == shadow) clear ^= 0x00FF00;
  // One pixel wider and taller, to hold the highlight copy shifted down and right; every pixel
  // starts as the see-through colour.
  PixelPicture engraved(dc, w + 1, h + 1);
  for (int py = 0; py <= h; ++py)
    for (int px = 0; px <= w; ++px) engraved.At(px, py) = clear;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px)
      if (dark(px, py)) engraved.At(px + 1, py + 1) = highlight;
  // The shadow pass runs after the highlight pass, so where the two overlap the shadow wins.
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px)
      if (dark(px, py)) engraved.At(px, py) = shadow;
  GdiFlush();
  // Pixels in the see-through colour, turned back into a COLORREF, are skipped, leaving the button
  // face visible.
  TransparentBlt(dc, x, y, w + 1, h + 1, engraved.dc, 0, 0, w + 1, h + 1,
                 RGB((clear >> 16) & 0xFF, (clear >> 8) & 0xFF, clear & 0xFF));
}

}  // namespace

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  width_ = 23;
  height_ = 22;
}

void TSpeedButton::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TSpeedButton";
}

void TSpeedButton::SetDown(bool v) {
  // A button with GroupIndex 0 can never be down.
  if (GroupIndex == 0) v = false;
  if (v == down_) return;
  if (down_ && !v && !AllowAllUp) {
    // The last down button of an exclusive group stays down.
    bool otherDown = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
        if (b && b != this && b->GroupIndex == GroupIndex && b->down_) otherDown = true;
      }
    if (!otherDown) return;
  }
  down_ = v;
  // Going down releases every other down button of the same group among the siblings, repainting
  // each of them.
  if (v && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (b && b != this && b->GroupIndex == GroupIndex && b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
    }
  }
  Invalidate();
}

void TSpeedButton::Click() {
  // In a group, a click puts an up button down; a down button comes up only with AllowAllUp, else
  // it stays down. The base Click runs either way.
  if (GroupIndex != 0) {
    if (!down_) SetDown(true);
    else if (AllowAllUp) SetDown(false);
  }
  TGraphicControl::Click();
}

void TSpeedButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // pressing_ only changes the drawn look; the message still goes on to the base WndProc.
      pressing_ = true;
      Invalidate();
      break;
    case WM_LBUTTONUP:
    // Losing the capture also clears the pressed look, so the button does not stay sunken.
    case WM_CAPTURECHANGED:
      pressing_ = false;
      Invalidate();
      break;
    case WM_MOUSEMOVE:
      // Leave tracking is asked for once per entry, so the WM_MOUSELEAVE it brings clears hot_
      // again.
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Handle(), 0};
        TrackMouseEvent(&t);
        if (Flat) Invalidate();
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      if (Flat) Invalidate();
      break;
    case BM_CLICK:
      // As a push button answers it: a click from another program, even on
      // a button that is not shown.
      if (Enabled()) Click();
      // Returns without the base WndProc, so the message is not handled a second time.
      return;
    default:
      break;
  }
  TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  // The button is drawn sunken while it is down or while the mouse button is held on it.
  bool sunken = down_ || pressing_;
  c.FillRect(r);
  // A flat button shows a raised edge only while the mouse is over it and it is enabled.
  if (sunken) DrawEdge(c.Handle(), &r, BDR_SUNKENOUTER, BF_RECT);
  else if (!Flat || (hot_ && Enabled())) DrawEdge(c.Handle(), &r, Flat ? BDR_RAISEDINNER : EDGE_RAISED, BF_RECT);
  int shift = sunken ? 1 : 0;
  if (!Glyph.Empty()) {
    // Glyph strip: up, disabled, down images side by side; a single image
    // is engraved when the button is disabled.
    int n = std::max(1, NumGlyphs);
    int w = Glyph.Width() / n, h = Glyph.Height();
    // Image 1 is chosen when disabled and there are at least two images, image 2 when sunken and
    // there are three; with NumGlyphs 3 and a 48-pixel strip, w is 16 and a pressed enabled button
    // copies columns 32 to 47.
    int index = !Enabled() && n > 1 ? 1 : sunken && n > 2 ? 2 : 0;
    int x = (r.right - w) / 2 + shift, y = (r.bottom - h) / 2 + shift;
    // With a caption the glyph sits 4 pixels from the left, and the caption is centred in the
    // space right of it.
    if (!caption_.empty()) x = 4 + shift;
    // With no transparent colour set, the lower-left pixel of the first image is the key.
    TColor key = Glyph.TransparentColor == clNone ? Glyph.Pixel(0, h - 1) : Glyph.TransparentColor;
    if (!Enabled() && n == 1)
      DrawEngravedGlyph(c.Handle(), x, y, Glyph.Canvas().Handle(), 0, w, h, ColorToRGB(key));
    else
      TransparentBlt(c.Handle(), x, y, w, h, Glyph.Canvas().Handle(), index * w, 0, w, h, ColorToRGB(key));
    r.left = x + w;
  }
  if (!caption_.empty()) {
    SetBkMode(c.Handle(), TRANSPARENT);
    SelectObject(c.Handle(), Font.Handle());
    SetTextColor(c.Handle(), ColorToRGB(Enabled() ? Font.Color() : clGrayText));
    // The caption shifts with the glyph when the button is sunken.
    OffsetRect(&r, shift, shift);
    DrawTextW(c.Handle(), caption_.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// ---- TGauge -----------------------------------------------------------------------------------------

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner) {
  width_ = 100;
  height_ = 100;
}

void TGauge::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TGauge";
}

void TGauge::SetRange(int min, int max) {
  min_ = min;
  // max is at least min + 1 so PercentDone never divides by zero: SetRange(5, 5) gives the range 5
  // to 6.
  max_ = std::max(min + 1, max);
  Invalidate();
}

void TGauge::SetProgress(int p) {
  // The value is clamped into the range first, so out-of-range values that clamp to the current
  // one cause no repaint.
  p = std::clamp(p, min_, max_);
  if (p == progress_) return;
  progress_ = p;
  Invalidate();
}

int TGauge::PercentDone() const {
  // The product is taken in long long so progress * 100 cannot overflow int. With range 0 to 200
  // and progress 50, this gives 5000 / 200 = 25; fractions are dropped.
  return static_cast<int>((static_cast<long long>(progress_ - min_) * 100) / (max_ - min_));
}

void TGauge::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  if (BorderStyleSingle) {
    c.Brush.Color = clBlack;
    c.FrameRect(r);
    // The 1-pixel black frame shrinks the area that is filled.
    InflateRect(&r, -1, -1);
  }
  c.Brush.Color = BackColor;
  c.FillRect(r);
  RECT done = r;
  int pct = PercentDone();
  // A horizontal bar fills from the left and a vertical bar from the bottom: a 100-pixel wide bar
  // at 40 percent fills its left 40 pixels.
  if (Kind == gkHorizontalBar) done.right = r.left + (r.right - r.left) * pct / 100;
  if (Kind == gkVerticalBar) done.top = r.bottom - (r.bottom - r.top) * pct / 100;
  if (Kind != gkText) {
    c.Brush.Color = ForeColor;
    c.FillRect(done);
  }
  if (ShowText) {
    std::wstring text = std::to_wstring(pct) + L"%";
    HDC dc = c.Handle();
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, Font.Handle());
    // The text takes the opposite colour over the filled part.
    HRGN clip = CreateRectRgnIndirect(&done);
    SetTextColor(dc, ColorToRGB(BackColor));
    SelectClipRgn(dc, clip);
    DrawTextW(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ExtSelectClipRgn(dc, clip, RGN_DIFF);
    HRGN all = CreateRectRgnIndirect(&r);
    CombineRgn(all, all, clip, RGN_DIFF);
    SelectClipRgn(dc, all);
    SetTextColor(dc, ColorToRGB(ForeColor));
    DrawTextW(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The clip is reset before the regions are deleted, so the canvas is left unclipped.
    SelectClipRgn(dc, nullptr);
    DeleteObject(all);
    DeleteObject(clip);
  }
}
