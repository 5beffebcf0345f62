// The sound settings: the preset cycles, the popups, the meter style, the
// spectrum modes and stored values outside their tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/SoundSettings.h"

namespace dovrel {
namespace {

// Records what the panel would show.
class Panel : public SoundView {
 public:
  std::wstring eqLabel, revLabel;
  int32_t preAmp = 16384;
  bool eqOn = false, reverbOn = false, needles = false;
  std::vector<int> gains = std::vector<int>(kEqBands, 0);
  std::vector<std::wstring> loaded;  // reverb presets loaded, in order
  SpectrumKind kind = SpectrumKind::Bars;
  int peaks = -1, calls = 0;

  void ShowEqualizer(const EqPreset& p) override {
    ++calls;
    eqLabel = p.name;
    preAmp = p.preAmp;
    eqOn = p.enabled;
    gains.assign(p.gains, p.gains + kEqBands);
  }
  void ShowReverbOff() override {
    ++calls;
    revLabel = L"Normal";
    reverbOn = false;
  }
  void ShowReverb(const std::wstring& name) override {
    ++calls;
    revLabel = name;
    loaded.push_back(name);
    reverbOn = true;
  }
  void FlipMeters() override {
    ++calls;
    needles = !needles;
  }
  void ShowSpectrum(SpectrumKind k, int n) override {
    ++calls;
    kind = k;
    peaks = n;
  }
};

TEST(SoundSettings, EqualizerCyclesThroughItsPresetsBackToNormal) {
  Panel panel;
  SoundSettings s(panel);
  s.EQSet();
  EXPECT_EQ(panel.eqLabel, L"Normal");
  EXPECT_FALSE(panel.eqOn);
  const wchar_t* expected[] = {L"Rock", L"Pop", L"Jazz", L"Classic", L"Vocal", L"Normal"};
  for (const wchar_t* name : expected) {
    s.NextEqualizer();
    EXPECT_EQ(panel.eqLabel, name);
  }
  EXPECT_EQ(s.EQMode, 0);
  EXPECT_FALSE(panel.eqOn);
  EXPECT_EQ(panel.preAmp, 16384);

  s.PickEqualizer(5);
  EXPECT_EQ(panel.eqLabel, L"Vocal");
  EXPECT_TRUE(panel.eqOn);
  EXPECT_EQ(panel.preAmp, 15000);
  EXPECT_EQ(panel.gains, (std::vector<int>{-6, -5, -3, -1, 6, 2, 0, -1, -2, -3}));
  // The preset already active, or an item beyond the table: nothing happens.
  const int calls = panel.calls;
  s.PickEqualizer(5);
  s.PickEqualizer(6);
  s.PickEqualizer(-1);
  EXPECT_EQ(panel.calls, calls);
  EXPECT_EQ(s.EQMode, 5);
  s.PickEqualizer(1);
  EXPECT_EQ(panel.preAmp, 10384);
  EXPECT_EQ(panel.gains, (std::vector<int>{12, 10, 5, 0, 0, 0, 2, 3, 5, 8}));
}

TEST(SoundSettings, ReverbCyclesThroughThePresetsFileBackToNormal) {
  Panel panel;
  SoundSettings s(panel);
  s.ReverbNames = {L"Hall", L"Room", L"Stage"};
  s.ApplyReverb();
  EXPECT_EQ(panel.revLabel, L"Normal");
  EXPECT_FALSE(panel.reverbOn);
  for (const wchar_t* name : {L"Hall", L"Room", L"Stage", L"Normal"}) {
    s.NextReverb();
    EXPECT_EQ(panel.revLabel, name);
  }
  EXPECT_FALSE(panel.reverbOn);
  EXPECT_EQ(panel.loaded, (std::vector<std::wstring>{L"Hall", L"Room", L"Stage"}));

  s.PickReverb(2);
  EXPECT_EQ(panel.revLabel, L"Room");
  EXPECT_TRUE(panel.reverbOn);
  const int calls = panel.calls;
  s.PickReverb(2);
  s.PickReverb(4);
  EXPECT_EQ(panel.calls, calls);
  s.PickReverb(0);
  EXPECT_FALSE(panel.reverbOn);

  // Without a presets file the label stays on "Normal".
  Panel bare;
  SoundSettings none(bare);
  none.NextReverb();
  none.NextReverb();
  EXPECT_EQ(none.RevMode, 0);
  EXPECT_EQ(bare.revLabel, L"Normal");
  EXPECT_TRUE(bare.loaded.empty());
}

TEST(SoundSettings, SpectrumModesAndMeterStyle) {
  Panel panel;
  SoundSettings s(panel);
  s.SpectrumClick(false);
  EXPECT_EQ(panel.kind, SpectrumKind::Bars);
  EXPECT_EQ(panel.peaks, 1);
  const struct {
    SpectrumKind kind;
    int peaks;
  } modes[] = {{SpectrumKind::Bars, 0},  {SpectrumKind::Lines, 1}, {SpectrumKind::Lines, 0},
               {SpectrumKind::Peaks, 1}, {SpectrumKind::Peaks, 0}, {SpectrumKind::Dots, 1},
               {SpectrumKind::Scroll, 0}, {SpectrumKind::VLines, 1}, {SpectrumKind::Bars, 1}};
  int mode = 0;
  for (const auto& m : modes) {
    s.SpectrumClick(true);
    ++mode;
    EXPECT_EQ(panel.kind, m.kind) << mode;
    EXPECT_EQ(panel.peaks, m.peaks) << mode;
  }
  EXPECT_EQ(s.SPMode, 0);  // nine clicks: back to bars with peaks

  // Two clicks on a meter restore the bar meters and MTMode.
  s.MeterClick(true);
  EXPECT_TRUE(panel.needles);
  EXPECT_TRUE(s.MTMode);
  s.MeterClick(true);
  EXPECT_FALSE(panel.needles);
  EXPECT_FALSE(s.MTMode);
}

TEST(SoundSettings, StoredSettingsAppliedAtStart) {
  struct Case {
    const char* what;
    int eq, rev, sp;
    bool mt;
    const wchar_t *eqLabel, *revLabel;
    SpectrumKind kind;
    int peaks;
    bool needles;
  } cases[] = {
      {"in range", 4, 2, 7, true, L"Classic", L"Room", SpectrumKind::Scroll, 0, true},
      {"defaults", 0, 0, 0, false, L"Normal", L"Normal", SpectrumKind::Bars, 1, false},
      {"past every table", 6, 3, 9, false, L"Normal", L"Normal", SpectrumKind::Bars, 1, false},
      {"negative", -1, -5, -2, false, L"Normal", L"Normal", SpectrumKind::Bars, 1, false},
      {"huge", 2147483647, 2147483647, -2147483647 - 1, true, L"Normal", L"Normal", SpectrumKind::Bars, 1, true},
  };
  for (const Case& c : cases) {
    Panel panel;
    SoundSettings s(panel);
    s.ReverbNames = {L"Hall", L"Room"};
    s.SetStored(c.eq, c.rev, c.sp, c.mt);
    s.ApplyAtStart();
    EXPECT_EQ(panel.eqLabel, c.eqLabel) << c.what;
    EXPECT_EQ(panel.revLabel, c.revLabel) << c.what;
    EXPECT_EQ(panel.kind, c.kind) << c.what;
    EXPECT_EQ(panel.peaks, c.peaks) << c.what;
    EXPECT_EQ(panel.needles, c.needles) << c.what;
    EXPECT_TRUE(s.EQMode >= 0 && s.EQMode <= 5) << c.what;
    EXPECT_TRUE(s.SPMode >= 0 && s.SPMode <= 8) << c.what;
    EXPECT_TRUE(s.RevMode >= 0 && s.RevMode <= 2) << c.what;
  }
  // Modes set directly beyond their tables never index past them either.
  Panel panel;
  SoundSettings s(panel);
  s.EQMode = 77;
  s.SPMode = 12;
  s.RevMode = 3;
  s.EQSet();
  s.SpectrumClick(false);
  s.ApplyReverb();
  EXPECT_EQ(panel.eqLabel, L"Normal");
  EXPECT_EQ(panel.kind, SpectrumKind::Bars);
  EXPECT_EQ(panel.revLabel, L"Normal");
  s.EQMode = 12;
  s.NextEqualizer();
  EXPECT_EQ(s.EQMode, 0);
}

}  // namespace
}  // namespace dovrel
