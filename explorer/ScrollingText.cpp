#include "ScrollingText.h"

#include <algorithm>

#include "vcl/sysutils.h"

TALScrollingText::TALScrollingText(TComponent* owner) : TGraphicControl(owner) {
  textBitmap_.Transparent = true;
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
  offset_ = dovrel::StartOffset(Direction(), Width(), textBitmap_.Width());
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
  offset_ = dovrel::StartOffset(Direction(), Width(), textBitmap_.Width());
  RenderText();
}

TColor TALScrollingText::GradientColor(TColor From, TColor To, int I, int N) {
  if (I < 1 || I > N) throw ERangeError(dovrel::GradientRangeText(N));
  return TColor(dovrel::GradientRGB(ColorToRGB(From), ColorToRGB(To), I, N));
}

void TALScrollingText::RenderText() {
  const int w = std::max(Width(), 1), h = std::max(Height(), 1);
  const TColor fontColor = Font.Color();

  // The text, in the key colour on the background: the letters are the
  // only transparent pixels.
  TCanvas& measure = textBitmap_.Canvas();
  measure.Font.Assign(Font);
  const int textWidth = text_.empty() ? 0 : measure.TextWidth(text_);
  textBitmap_.SetSize(std::max(dovrel::TextBitmapWidth(textWidth, w), 1), h);
  TCanvas& tc = textBitmap_.Canvas();
  tc.Font.Assign(Font);
  tc.Brush.Style = bsSolid;
  tc.Brush.Color = background_;
  tc.FillRect(RECT{0, 0, textBitmap_.Width(), h});
  const TColor key = (ColorToRGB(fontColor) == clGreen || ColorToRGB(background_) == clGreen) ? clRed : clGreen;
  textBitmap_.TransparentColor = key;
  tc.Font.SetColor(key);
  if (!text_.empty()) {
    // Letters of exactly the key colour: a smoothed edge would blend the key
    // with the background into colours that are not transparent, and the
    // title would show in shades of the key instead of the font colour.
    LOGFONTW lf{};
    GetObjectW(Font.Handle(), sizeof lf, &lf);
    lf.lfQuality = NONANTIALIASED_QUALITY;
    HFONT sharp = CreateFontIndirectW(&lf);
    HDC dc = tc.Handle();
    HGDIOBJ old = SelectObject(dc, sharp);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int top = dovrel::TextTop(layout_ == tlTop      ? dovrel::ScrollLayout::Top
                                    : layout_ == tlBottom ? dovrel::ScrollLayout::Bottom
                                                          : dovrel::ScrollLayout::Center,
                                    h, tm.tmHeight);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, ColorToRGB(background_));
    SetTextColor(dc, ColorToRGB(key));
    ExtTextOutW(dc, w, top, 0, nullptr, text_.c_str(), UINT(text_.size()), nullptr);
    SelectObject(dc, old);
    DeleteObject(sharp);
  }

  // The font colour, fading to the background over the outer columns.
  fadeBitmap_.SetSize(w, h);
  TCanvas& fc = fadeBitmap_.Canvas();
  fc.Brush.Style = bsSolid;
  fc.Brush.Color = fontColor;
  fc.FillRect(RECT{0, 0, w, h});
  for (int i = 0; i < fadeWidth_ && i < w; ++i) {
    fc.Pen.Color = GradientColor(background_, fontColor, i + 1, fadeWidth_);
    fc.MoveTo(i, 0);
    fc.LineTo(i, h);
    fc.MoveTo(w - i - 1, 0);
    fc.LineTo(w - i - 1, h);
  }
  workBitmap_.SetSize(w, h);
  Invalidate();
}

void TALScrollingText::Paint() {
  if (workBitmap_.Empty() || fadeBitmap_.Empty() || textBitmap_.Empty()) return;
  const int w = workBitmap_.Width(), h = workBitmap_.Height();
  TCanvas& wc = workBitmap_.Canvas();
  BitBlt(wc.Handle(), 0, 0, w, h, fadeBitmap_.Canvas().Handle(), 0, 0, SRCCOPY);
  // Only the part of the text bitmap inside the control is drawn.
  const int srcLeft = std::max(0, -offset_);
  const int dstLeft = std::max(0, offset_);
  const int span = std::min(w - dstLeft, textBitmap_.Width() - srcLeft);
  if (span > 0)
    TransparentBlt(wc.Handle(), dstLeft, 0, span, h, textBitmap_.Canvas().Handle(), srcLeft, 0, span, h,
                   ColorToRGB(textBitmap_.TransparentColor));
  BitBlt(Canvas().Handle(), 0, 0, w, h, wc.Handle(), 0, 0, SRCCOPY);
}

void TALScrollingText::Step(TObject*) {
  const int before = offset_;
  if (Enabled()) offset_ = dovrel::NextOffset(offset_, Direction(), PixelJump, Width(), textBitmap_.Width());
  // Only a moved text is drawn anew (a disabled title stands still), and
  // Paint covers the whole control: no background to erase first.
  if (offset_ != before && HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TALScrollingText::Resized() {
  TGraphicControl::Resized();
  RenderText();
}

void TALScrollingText::FontChanged() {
  TGraphicControl::FontChanged();
  RenderText();
}
