// TALScrollingText: a one-line caption that scrolls through its area and
// fades into the background near both edges. The text is drawn once per
// change into a mask of its letters; each step composes the visible part in
// memory (letters in the fade colour, the rest background) and copies it to
// the screen in one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/ScrollGeometry.h"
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
  int TextBitmapWidth() const { return textSpan_; }
  // The colour I of N between From and To; ERangeError outside 1..N.
  static TColor GradientColor(TColor From, TColor To, int I, int N);

 protected:
  void Paint() override;
  void Resized() override;
  void FontChanged() override;

 private:
  void RenderText();
  void DrawFrame(HDC dc);
  dovrel::ScrollDirection Direction() const;

  TTimer* timer_;
  TBitmap measureBitmap_;             // a context to measure the text with
  int textSpan_ = 0;                  // the text with a control's width of room on each side
  std::vector<uint8_t> letters_;      // textSpan_ x height: 1 where a letter is
  std::vector<uint32_t> fadeColumns_; // the letters' colour in each column of the control
  std::vector<uint32_t> frame_;       // the step's picture, composed in memory
  std::wstring text_;
  int speed_ = 20;
  TColor background_ = clBlack;
  int fadeWidth_ = 10;
  TTextLayout layout_ = tlCenter;
  TTextDirection direction_ = tdLeftToRight;
  int offset_ = 0;
  bool rendering_ = false;
};
