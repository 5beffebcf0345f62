// The player panel's four sound settings: the equalizer preset, the reverb
// preset, the meter style and the spectrum mode. What each click and popup
// item does to them is decided here; the main window shows the outcome on
// its labels and puts it into the chain's effect and display components
// through SoundView.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel {

constexpr int kEqBands = 10;

// One equalizer preset. The pre-amplifier is on the chain's volume scale
// (16384 is unity); the band gains are in dB.
struct EqPreset {
  const wchar_t* name;
  int32_t preAmp;
  bool enabled;
  int gains[kEqBands];
};

// By EQMode; "Normal" bypasses the pre-amplifier and the equalizer.
extern const EqPreset kEqualizerPresets[6];

// The equalizer's bands, lower and upper edge in Hz.
extern const double kEqBandEdges[kEqBands][2];

// The spectrum display's kinds, in the order of the display component's own.
enum class SpectrumKind { Bars, Lines, Peaks, Dots, Scroll, VLines };

// What the view does with the settings.
class SoundView {
 public:
  virtual ~SoundView() = default;
  // The preset's name on the label, its pre-amplifier and band gains in the
  // chain, both enabled as the preset says.
  virtual void ShowEqualizer(const EqPreset& preset) = 0;
  // No reverb: "Normal" on the label and the reverb disabled.
  virtual void ShowReverbOff() = 0;
  // The preset's name on the label; the preset of that name loaded from the
  // presets file (a section that cannot be loaded leaves the parameters as
  // they were) and the reverb enabled.
  virtual void ShowReverb(const std::wstring& name) = 0;
  // Bar meters become needle meters and back, from what is shown now.
  virtual void FlipMeters() = 0;
  virtual void ShowSpectrum(SpectrumKind kind, int numPeaks) = 0;
};

class SoundSettings {
 public:
  static constexpr int kSpectrumModes = 9;

  explicit SoundSettings(SoundView& view) : view_(view) {}

  // The settings as Dovrel.ini stores them.
  int EQMode = 0;      // 0 .. 5
  int RevMode = 0;     // 0: off; n: reverb preset n of ReverbNames
  int SPMode = 0;      // 0 .. 8
  bool MTMode = false;  // needle meters shown
  std::vector<std::wstring> ReverbNames;  // the presets of the presets file, in file order

  // Takes stored values; one outside its table falls back to 0.
  void SetStored(int eqMode, int revMode, int spMode, bool mtMode);
  // Shows the stored settings once at start, the meters flipped from their
  // designed state (bar meters) when needle meters were stored.
  void ApplyAtStart();

  void EQSet();                    // shows preset EQMode
  void NextEqualizer();            // a click on the label: the next preset, "Normal" after the last
  void PickEqualizer(int preset);  // a popup item
  void ApplyReverb();              // shows RevMode
  void NextReverb();               // a click on the label
  void PickReverb(int preset);     // a popup item
  void MeterClick(bool byUser);    // a click flips the style and MTMode; at start only the display
  void SpectrumClick(bool byUser); // a click on the spectrum steps the mode; at start only shows it

 private:
  SoundView& view_;
};

}  // namespace dovrel
