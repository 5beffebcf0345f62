// TDisplay: one character shown the way a display component would, as a
// 7-segment digit, a 16-segment character, or a 5 x 7 matrix of square dots
// or round bulbs. Segments and dots of the character are drawn in the "on"
// colours, the others in the "off" colours, on a background colour.
#pragma once

#include <windows.h>

#include "vcl/controls.h"
#include "vcl/graphics.h"

enum TDigitStyle { ds7Seg, ds16Seg, ds5x7Dot, ds5x7Bulb };

class TDisplay : public TGraphicControl {
 public:
  explicit TDisplay(TComponent* owner);

  char Digit() const { return digit_; }
  void SetDigit(char v);
  TColor OnColor() const { return onColor_; }
  void SetOnColor(TColor v) { Change(onColor_, v); }
  TColor OffColor() const { return offColor_; }
  void SetOffColor(TColor v) { Change(offColor_, v); }
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor v) { Change(backColor_, v); }
  TColor PenOnColor() const { return penOnColor_; }
  void SetPenOnColor(TColor v) { Change(penOnColor_, v); }
  TColor PenOffColor() const { return penOffColor_; }
  void SetPenOffColor(TColor v) { Change(penOffColor_, v); }
  int SegWidth() const { return segWidth_; }
  void SetSegWidth(int v) { Reshape(segWidth_, v); }
  int Margin() const { return margin_; }
  void SetMargin(int v) { Reshape(margin_, v); }
  TDigitStyle DigitStyle() const { return digitStyle_; }
  void SetDigitStyle(TDigitStyle v) { Reshape(digitStyle_, v); }

  // The picture Paint puts 1 pixel in from the control's corner: a bitmap of
  // (Width - 2) x (Height - 2) drawn with the control's coordinates. False
  // when the control is too small to have one.
  bool Render(TBitmap& picture);
  // How many times the geometry was computed (for a size or a style).
  int GeometryCount() const { return geometryCount_; }

 protected:
  void Paint() override;

 private:
  template <class T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = value;
    Refresh();
  }
  template <class T>
  void Reshape(T& field, T value) {
    if (field == value) return;
    field = value;
    ComputeGeometry();
    Refresh();
  }
  void Refresh();
  void ComputeGeometry();
  void DrawCharacter(TCanvas& c);
  void Hexagon(TCanvas& c, int x, int y, int w, int h);
  void Select(TCanvas& c, bool lit);

  char digit_ = 0;
  TColor onColor_ = clRed, offColor_ = clGray, backColor_ = clBlack;
  int segWidth_ = 15, margin_ = 10;
  TDigitStyle digitStyle_ = ds7Seg;
  TColor penOnColor_ = clGray, penOffColor_ = clGray;

  // Geometry for the size it was computed for.
  int geoWidth_ = -1, geoHeight_ = -1;
  int geometryCount_ = 0;
  POINT origin_[35]{};
  int horizontal_ = 0, vertical_ = 0;  // segment lengths, or the dot gaps
};
