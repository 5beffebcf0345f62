// Tdbmeter: a level shown as a bar of LED-like segments in three colour
// zones (green, yellow, red). It draws into an off-screen bitmap of its own
// size and copies that to the screen in one step, so it does not flicker at
// the meter's update rate.
#pragma once

#include "MeterScale.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"

enum Tdbmeterstyle { dsVertical, dsHorizontal };
enum tdbmeterdirection { ddRightDown, ddLeftUp };

class Tdbmeter : public TGraphicControl {
 public:
  explicit Tdbmeter(TComponent* owner);

  TPanelBevel BevelStyle() const { return bevelStyle_; }
  void SetBevelStyle(TPanelBevel v) { Change(bevelStyle_, v); }
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int v);
  int Greens() const { return greens_; }
  void SetGreens(int v) { Change(greens_, v); }
  int Yellows() const { return yellows_; }
  void SetYellows(int v) { Change(yellows_, v); }
  int Reds() const { return reds_; }
  void SetReds(int v) { Change(reds_, v); }
  int GreenMax() const { return greenMax_; }
  void SetGreenMax(int v) { Change(greenMax_, v); }
  int YellowMax() const { return yellowMax_; }
  void SetYellowMax(int v) { Change(yellowMax_, v); }
  int RedMax() const { return redMax_; }
  void SetRedMax(int v) { Change(redMax_, v); }
  TColor GreenBack() const { return greenBack_; }
  void SetGreenBack(TColor v) { Change(greenBack_, v); }
  TColor GreenColor() const { return greenColor_; }
  void SetGreenColor(TColor v) { Change(greenColor_, v); }
  TColor YellowBack() const { return yellowBack_; }
  void SetYellowBack(TColor v) { Change(yellowBack_, v); }
  TColor YellowColor() const { return yellowColor_; }
  void SetYellowColor(TColor v) { Change(yellowColor_, v); }
  TColor RedBack() const { return redBack_; }
  void SetRedBack(TColor v) { Change(redBack_, v); }
  TColor RedColor() const { return redColor_; }
  void SetRedColor(TColor v) { Change(redColor_, v); }
  bool ShowJustOne() const { return showJustOne_; }
  void SetShowJustOne(bool v) { Change(showJustOne_, v); }
  int SepWidth() const { return sepWidth_; }
  void SetSepWidth(int v) { Change(sepWidth_, v); }
  TColor SepColor() const { return sepColor_; }
  void SetSepColor(TColor v) { Change(sepColor_, v); }
  Tdbmeterstyle Style() const { return style_; }
  void SetStyle(Tdbmeterstyle v) { Change(style_, v); }
  tdbmeterdirection Direction() const { return direction_; }
  void SetDirection(tdbmeterdirection v) { Change(direction_, v); }
  int Position() const { return position_; }
  void SetPosition(int v) { Change(position_, v); }

  // The off-screen picture of the last Paint, and how many times Paint ran.
  TBitmap& Picture() { return bitmap_; }
  int PaintCount() const { return paintCount_; }
  // The segments lit for the present position (at least one when it is not 0).
  int LitCount() const;

  void Paint() override;

 private:
  // Every setter: nothing when the value stays; otherwise store and paint at once.
  template <class T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = value;
    Paint();
  }
  void DrawSegments(TCanvas& c, int width, int height);
  void DrawBevel(TCanvas& c, int width, int height);

  TPanelBevel bevelStyle_ = bvLowered;
  int bevelWidth_ = 1;
  int greens_ = 3, yellows_ = 2, reds_ = 1;
  int greenMax_ = 50, yellowMax_ = 25, redMax_ = 25;
  TColor greenBack_ = clGray, greenColor_ = clLime;
  TColor yellowBack_ = clGray, yellowColor_ = clYellow;
  TColor redBack_ = clGray, redColor_ = clRed;
  bool showJustOne_ = false;
  int sepWidth_ = 1;
  TColor sepColor_ = clSilver;
  Tdbmeterstyle style_ = dsHorizontal;
  tdbmeterdirection direction_ = ddRightDown;
  int position_ = 0;
  TBitmap bitmap_;
  int paintCount_ = 0;
};
