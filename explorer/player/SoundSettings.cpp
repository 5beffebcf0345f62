#include "player/SoundSettings.h"

namespace dovrel {

const EqPreset kEqualizerPresets[6] = {
    {L"Normal", 16384, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {L"Rock", 10384, true, {12, 10, 5, 0, 0, 0, 2, 3, 5, 8}},
    {L"Pop", 13000, true, {6, 5, 3, 0, 0, 0, 3, 4, 5, 6}},
    {L"Jazz", 12800, true, {8, 6, 4, 0, 0, 0, 3, 0, 0, 0}},
    {L"Classic", 13000, true, {3, 6, 3, 0, 0, 0, 0, 3, 5, 6}},
    {L"Vocal", 15000, true, {-6, -5, -3, -1, 6, 2, 0, -1, -2, -3}},
};

const double kEqBandEdges[kEqBands][2] = {{0, 100},     {101, 200},   {201, 500},   {501, 1000},  {1001, 1600},
                                          {1601, 2500}, {2501, 4000}, {4001, 6300}, {6301, 9000}, {9001, 16000}};

namespace {

constexpr int kEqCount = int(sizeof kEqualizerPresets / sizeof kEqualizerPresets[0]);

const SpectrumKind kSpectrumKinds[SoundSettings::kSpectrumModes] = {
    SpectrumKind::Bars,  SpectrumKind::Bars, SpectrumKind::Lines,  SpectrumKind::Lines, SpectrumKind::Peaks,
    SpectrumKind::Peaks, SpectrumKind::Dots, SpectrumKind::Scroll, SpectrumKind::VLines};

bool InTable(int value, int count) { return value >= 0 && value < count; }

}  // namespace

void SoundSettings::SetStored(int eqMode, int revMode, int spMode, bool mtMode) {
  EQMode = InTable(eqMode, kEqCount) ? eqMode : 0;
  RevMode = InTable(revMode, int(ReverbNames.size()) + 1) ? revMode : 0;
  SPMode = InTable(spMode, kSpectrumModes) ? spMode : 0;
  MTMode = mtMode;
}

void SoundSettings::ApplyAtStart() {
  EQSet();
  SpectrumClick(false);
  if (MTMode) MeterClick(false);
  ApplyReverb();
}

void SoundSettings::EQSet() {
  if (!InTable(EQMode, kEqCount)) EQMode = 0;
  view_.ShowEqualizer(kEqualizerPresets[EQMode]);
}

void SoundSettings::NextEqualizer() {
  EQMode = EQMode + 1 < kEqCount && EQMode >= 0 ? EQMode + 1 : 0;
  EQSet();
}

void SoundSettings::PickEqualizer(int preset) {
  if (preset == EQMode || !InTable(preset, kEqCount)) return;
  EQMode = preset;
  EQSet();
}

void SoundSettings::ApplyReverb() {
  if (RevMode > int(ReverbNames.size())) RevMode = 0;  // the presets file lost some since
  if (RevMode <= 0) {
    view_.ShowReverbOff();
  } else {
    view_.ShowReverb(ReverbNames[size_t(RevMode - 1)]);
  }
}

void SoundSettings::NextReverb() {
  RevMode = RevMode < int(ReverbNames.size()) && RevMode >= 0 ? RevMode + 1 : 0;
  ApplyReverb();
}

void SoundSettings::PickReverb(int preset) {
  if (preset == RevMode || !InTable(preset, int(ReverbNames.size()) + 1)) return;
  RevMode = preset;
  ApplyReverb();
}

void SoundSettings::MeterClick(bool byUser) {
  if (byUser) MTMode = !MTMode;
  view_.FlipMeters();
}

void SoundSettings::SpectrumClick(bool byUser) {
  if (byUser) SPMode = SPMode + 1 < kSpectrumModes && SPMode >= 0 ? SPMode + 1 : 0;
  if (!InTable(SPMode, kSpectrumModes)) SPMode = 0;
  view_.ShowSpectrum(kSpectrumKinds[SPMode], SPMode % 2 == 0 ? 1 : 0);
}

}  // namespace dovrel
