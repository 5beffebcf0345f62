#include "player/ScrollingText.h"

#include <algorithm>

#include "vcl/sysutils.h"

TALScrollingText::TALScrollingText(TComponent* owner) : TGraphicControl(owner) {
  timer_ = new TTimer(this);
  timer_->SetInterval(unsigned(speed_));
  timer_->OnTimer = [this](TObject* s) { Step(s); };
  SetBounds(Left(), Top(), 50, 30);
  text_ = L"Text";
  offset_ = -Width();
  Font.SetColor(clWhite);
  ShowHint = true;
}

TALScrollingText::~TALScrollingText() { timer_->SetEnabled(false); }

dovrel::ScrollDirection TALScrollingText::Direction() const {
  return direction_ == tdRightToLeft ? dovrel::ScrollDirection::RightToLeft : dovrel::ScrollDirection::LeftToRight;
}

void TALScrollingText::Loaded() {
  RenderText();
  offset_ = dovrel::StartOffset(Direction(), Width(), textSpan_);
}

void TALScrollingText::SetText(const std::wstring& text) {
  if (text == text_) return;
  text_ = text;
  SetHint(text);
  SetCaption(text);  // what programs that read the screen see
  offset_ = 20 - Width();  // a new text starts 20 pixels from the left edge
  RenderText();
}

void TALScrollingText::SetSpeed(int ms) {
  if (ms == speed_) return;
  speed_ = ms;
  timer_->SetInterval(unsigned(std::max(ms, 1)));
}

void TALScrollingText::SetBackgroundColor(TColor c) {
  if (c == background_) return;
  background_ = c;
  RenderText();
}

void TALScrollingText::SetEdgeFadeWidth(int pixels) {
  if (pixels == fadeWidth_) return;
  fadeWidth_ = pixels;
  RenderText();
}

void TALScrollingText::SetLayout(TTextLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  RenderText();
}

void TALScrollingText::SetTextDirection(TTextDirection direction) {
  if (direction == direction_) return;
  direction_ = direction;
  offset_ = dovrel::StartOffset(Direction(), Width(), textSpan_);
  RenderText();
}

TColor TALScrollingText::GradientColor(TColor From, TColor To, int I, int N) {
  if (I < 1 || I > N) throw ERangeError(dovrel::GradientRangeText(N));
  return TColor(dovrel::GradientRGB(ColorToRGB(From), ColorToRGB(To), I, N));
}

namespace {

// A 32-bit top-down DIB pixel (blue, green, red, unused) of a colour.
uint32_t DibPixel(TColor c) {
  const COLORREF rgb = ColorToRGB(c);
  return uint32_t(GetRValue(rgb)) << 16 | uint32_t(GetGValue(rgb)) << 8 | GetBValue(rgb);
}

BITMAPINFO TopDown32(int w, int h) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

void TALScrollingText::RenderText() {
  const int w = std::max(Width(), 1), h = std::max(Height(), 1);
  const TColor fontColor = Font.Color();

  // The text once, as a mask of its letters. It is drawn without smoothing:
  // a smoothed edge would be neither letter nor background, and the title
  // would show in shades between them instead of its font colour.
  if (measureBitmap_.Empty()) measureBitmap_.SetSize(1, 1);
  TCanvas& measure = measureBitmap_.Canvas();
  measure.Font.Assign(Font);
  const int textWidth = text_.empty() ? 0 : measure.TextWidth(text_);
  const int bw = std::max(dovrel::TextBitmapWidth(textWidth, w), 1);
  textSpan_ = bw;
  letters_.assign(size_t(bw) * size_t(h), 0);
  if (!text_.empty()) {
    BITMAPINFO info = TopDown32(bw, h);
    uint32_t* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    if (dc && dib && bits) {
      HGDIOBJ oldBitmap = SelectObject(dc, dib);
      LOGFONTW lf{};
      GetObjectW(Font.Handle(), sizeof lf, &lf);
      lf.lfQuality = NONANTIALIASED_QUALITY;
      HFONT sharp = CreateFontIndirectW(&lf);
      HGDIOBJ oldFont = SelectObject(dc, sharp);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      const int top = dovrel::TextTop(layout_ == tlTop      ? dovrel::ScrollLayout::Top
                                      : layout_ == tlBottom ? dovrel::ScrollLayout::Bottom
                                                            : dovrel::ScrollLayout::Center,
                                      h, tm.tmHeight);
      // White letters on black: every pixel the text touches is a letter.
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, RGB(0, 0, 0));
      SetTextColor(dc, RGB(255, 255, 255));
      RECT all{0, 0, bw, h};
      ExtTextOutW(dc, w, top, ETO_OPAQUE, &all, text_.c_str(), UINT(text_.size()), nullptr);
      GdiFlush();
      for (size_t i = 0; i < letters_.size(); ++i) letters_[i] = (bits[i] & 0xFFFFFF) != 0;
      SelectObject(dc, oldFont);
      DeleteObject(sharp);
      SelectObject(dc, oldBitmap);
    }
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
  }

  // The font colour, fading to the background over the outer columns.
  fadeColumns_.assign(size_t(w), DibPixel(fontColor));
  for (int i = 0; i < fadeWidth_ && i < w; ++i) {
    const uint32_t c = DibPixel(GradientColor(background_, fontColor, i + 1, fadeWidth_));
    fadeColumns_[size_t(i)] = fadeColumns_[size_t(w - i - 1)] = c;
  }
  frame_.assign(size_t(w) * size_t(h), 0);
  Invalidate();
}

// A frame is composed in memory (letters in the fade colour of their column,
// the rest background) and copied to the screen at once: a single call to
// the system, however long the text.
void TALScrollingText::DrawFrame(HDC dc) {
  const int w = int(fadeColumns_.size()), bw = textSpan_;
  if (!dc || w == 0 || bw == 0 || frame_.empty()) return;
  const int h = int(frame_.size()) / w;
  const uint32_t background = DibPixel(background_);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = &frame_[size_t(y) * size_t(w)];
    const uint8_t* mask = &letters_[size_t(y) * size_t(bw)];
    for (int x = 0; x < w; ++x) {
      const int sx = x - offset_;  // the column of the text under this one
      row[x] = sx < 0 || sx >= bw || mask[sx] ? fadeColumns_[size_t(x)] : background;
    }
  }
  BITMAPINFO info = TopDown32(w, h);
  SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), frame_.data(), &info, DIB_RGB_COLORS);
}

void TALScrollingText::Paint() { DrawFrame(Canvas().Handle()); }

void TALScrollingText::Step(TObject*) {
  const int before = offset_;
  if (Enabled()) offset_ = dovrel::NextOffset(offset_, Direction(), PixelJump, Width(), textSpan_);
  // Only a moved text is drawn anew (a disabled title stands still), at
  // once: the title moves twenty times a second.
  if (offset_ != before) PaintNow();
}

void TALScrollingText::Resized() {
  TGraphicControl::Resized();
  RenderText();
}

void TALScrollingText::FontChanged() {
  TGraphicControl::FontChanged();
  RenderText();
}
