// Further controls: timer, image, splitter, speed button, gauge.
#pragma once

#include <windows.h>

#include "controls.h"

// Fires OnTimer every Interval milliseconds on the window thread while
// Enabled. Setting Interval or Enabled restarts the count.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;

 private:
  void Restart();
  HWND window_ = nullptr;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};


class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  TBitmap Picture;  // call Invalidate after loading a new picture
  TIcon Icon;       // a picture that is an icon: shown in place of Picture when loaded
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;
};

using TCanResizeEvent = std::function<void(TObject* Sender, int& NewSize, bool& Accept)>;

// Drag bar between two aligned controls: resizes the control before it
// (in the direction of its Align).
class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize = 30;
  TCanResizeEvent OnCanResize;
  TNotifyEvent OnMoved;

 protected:
  void CreateParams(TCreateParams& p) override;
  void WndProc(TMessage& m) override;
  void Paint() override;

 private:
  TControl* FindTarget();
  TControl* target_ = nullptr;
  POINT downAt_{};
  int startSize_ = 0;
};

// A flat tool button with a glyph; with a GroupIndex it stays down, and the
// buttons of one group in one parent exclude each other.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* owner);
  TBitmap Glyph;       // transparent colour: the lower-left pixel
  int NumGlyphs = 1;   // glyph images side by side: up, disabled, down; a glyph without
                       // a disabled image is engraved into the face when disabled
  int GroupIndex = 0;
  bool AllowAllUp = false;
  bool Flat = false;
  bool Down() const { return down_; }
  void SetDown(bool v);
  void Click() override;

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;
  void WndProc(TMessage& m) override;

 private:
  bool down_ = false;
  bool pressing_ = false;
  bool hot_ = false;
};

enum TGaugeKind { gkHorizontalBar, gkVerticalBar, gkText };

// A percentage bar with the percentage written across it.
class TGauge : public TGraphicControl {
 public:
  explicit TGauge(TComponent* owner);
  TGaugeKind Kind = gkHorizontalBar;
  TColor ForeColor = clBlack;
  TColor BackColor = clWhite;
  bool ShowText = true;
  bool BorderStyleSingle = true;
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetRange(int min, int max);
  int Progress() const { return progress_; }
  void SetProgress(int p);  // repaints only when the value changes
  int PercentDone() const;

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;

 private:
  int min_ = 0, max_ = 100, progress_ = 0;
};
