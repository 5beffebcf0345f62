// The player's display controls: LED digits and panels, the mono/stereo
// lamp, bar and needle level meters with their scale, the spectrum, and the
// pack's speed button and panel. The meters and the spectrum take the
// played buffers from a TMMConnector (Attach).
#pragma once

#include <string>
#include <vector>

#include "mmtools/mmeffects.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

// One LED digit, or the colon of a time display. A digit with a NextDigit
// keeps the units of its value and hands the tens on (mm1 -> mm2).
class TMMLEDDigit : public TGraphicControl {
 public:
  explicit TMMLEDDigit(TComponent* owner);
  int Value() const { return value_; }
  void SetValue(int value);
  bool Colon = false;
  TMMLEDDigit* NextDigit = nullptr;
  TColor LEDColor = clAqua, OffColor = 0x404000;

 protected:
  void Paint() override;

 private:
  int value_ = 0;
};

// A number on LED digits, leading zeros dark.
class TMMLEDPanel : public TGraphicControl {
 public:
  explicit TMMLEDPanel(TComponent* owner);
  int Value() const { return value_; }
  void SetValue(int value);
  int NumDigits = 3;
  TColor LEDColor = clAqua, OffColor = 0x404000;
  std::wstring Text() const;  // what the digits show; blanks for dark digits

 protected:
  void Paint() override;

 private:
  int value_ = 0;
};

enum TMMLEDModeKind { lmMono, lmStereo };
class TMMLEDMode : public TGraphicControl {
 public:
  explicit TMMLEDMode(TComponent* owner);
  TMMLEDModeKind Mode() const { return mode_; }
  void SetMode(TMMLEDModeKind mode);
  TColor LEDColor = clAqua, OffColor = 0x404000;

 protected:
  void Paint() override;

 private:
  TMMLEDModeKind mode_ = lmStereo;
};

// A value in percent: set directly, or the level of one channel of the
// played sound when attached to a connector.
class TMMLevelControl : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  int Value() const { return value_; }
  void SetValue(int percent);
  int Channel = 0;  // 0 left, 1 right
  void Attach(TMMConnector* connector);

 private:
  int value_ = 0;
};

// A horizontal bar (also the player's position bar).
class TMMLevel : public TMMLevelControl {
 public:
  explicit TMMLevel(TComponent* owner);
  int BevelWidth = 1;
  TColor BarColor = clLime, BackColor = clBlack;

 protected:
  void Paint() override;
};

class TMMLevelScale : public TGraphicControl {
 public:
  explicit TMMLevelScale(TComponent* owner);
  int FloorDb = -60;

 protected:
  void Paint() override;
};

// A needle meter of one channel.
class TMMMeter : public TMMLevelControl {
 public:
  explicit TMMMeter(TComponent* owner);

 protected:
  void Paint() override;
};

enum TMMSpectrumKind { skBars, skLines, skPeaks, skDots, skScroll, skVLines };
class TMMSpectrum : public TGraphicControl {
 public:
  explicit TMMSpectrum(TComponent* owner);
  TMMSpectrumKind Kind = skBars;
  int NumPeaks = 1;  // 1: falling peak marks over the bars
  int FFTLength = 64;
  const std::vector<int>& Values() const { return values_; }
  const std::vector<int>& Peaks() const { return peaks_; }
  void SetValues(const std::vector<int>& values);
  // Nothing playing: every band, peak and scrolled column at zero.
  void Clear();
  void Attach(TMMConnector* connector);

 protected:
  void Paint() override;

 private:
  std::vector<int> values_, peaks_;
  std::vector<std::vector<int>> history_;  // skScroll
};

class TMMSpeedButton : public TSpeedButton {
 public:
  using TSpeedButton::TSpeedButton;
};

class TMMPanel : public TPanel {
 public:
  using TPanel::TPanel;
};
