// TALScrollingText: a one-line caption that scrolls through its area and
// fades into the background near both edges. It draws off screen: the text
// once per change into a bitmap whose letters are the transparent colour,
// then per step the fade bitmap, the text bitmap over it and one copy to the
// screen, so that the fade shows through the letters only.
#pragma once

#include <string>

#include "ScrollGeometry.h"
#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"

enum TTextDirection { tdLeftToRight, tdRightToLeft };

class TALScrollingText : public TGraphicControl {
 public:
  explicit TALScrollingText(TComponent* owner);
  ~TALScrollingText() override;

  const std::wstring& Text() const { return text_; }
  void SetText(const std::wstring& text);  // also the hint and the window text
  int Speed() const { return speed_; }
  void SetSpeed(int ms);
  TColor BackgroundColor() const { return background_; }
  void SetBackgroundColor(TColor c);
  int EdgeFadeWidth() const { return fadeWidth_; }
  void SetEdgeFadeWidth(int pixels);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout layout);
  TTextDirection TextDirection() const { return direction_; }
  void SetTextDirection(TTextDirection direction);
  int PixelJump = 1;  // pixels moved per step

  // After the properties are set, as a form loader would call it.
  void Loaded();
  // One timer step; public so that a test can drive the scrolling.
  void Step(TObject* Sender);
  int Offset() const { return offset_; }
  int TextBitmapWidth() const { return textBitmap_.Width(); }
  // The colour I of N between From and To; ERangeError outside 1..N.
  static TColor GradientColor(TColor From, TColor To, int I, int N);

 protected:
  void Paint() override;
  void Resized() override;
  void FontChanged() override;

 private:
  void RenderText();
  dovrel::ScrollDirection Direction() const;

  TTimer* timer_;
  TBitmap textBitmap_, fadeBitmap_, workBitmap_;
  std::wstring text_;
  int speed_ = 20;
  TColor background_ = clBlack;
  int fadeWidth_ = 10;
  TTextLayout layout_ = tlCenter;
  TTextDirection direction_ = tdLeftToRight;
  int offset_ = 0;
  bool rendering_ = false;
};
