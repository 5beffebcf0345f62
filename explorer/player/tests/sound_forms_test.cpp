// The player panel's sound settings in the explorer's own window: the stored
// settings applied at start (one of them outside its table), the labels,
// meters and spectrum clicked through their real windows, the effects in
// the chain following them, pictures of every meter style and spectrum mode,
// and the settings written back for the host's INI parser.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "FormsHarness.h"
#include "MainForm.h"

using namespace formsharness;

namespace {

constexpr double kPi = 3.14159265358979323846;
std::wstring playerDir, shotDir;

class Explorer : public ::testing::Environment {
 public:
  void SetUp() override {
    playerDir = UsePlayerWithFolders(NewTempFolder(L"dovrel-sound-"));
    SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", L"1");

    // Three presets, one of them unusable, around a section that is none.
    std::ofstream reverb((ExeFolder() + L"Reverb.ini").c_str(), std::ios::binary);
    reverb << "[General]\r\nVersion=1\r\n"
              "[Reverb.Hall]\r\nMaxDelay=500\r\nInputGain=80\r\nDelay0=120\r\nGain0=45\r\nDelay1=260\r\nGain1=30\r\n"
              "[Reverb.Room]\r\nMaxDelay=100\r\nDelay0=7\r\nGain0=40\r\nFeedBack=20\r\n"
              "[Reverb.Broken]\r\nMaxDelay=soon\r\nDelay0=99\r\nGain0=99\r\n";
    reverb.close();
    // Needle meters, the scrolling spectrum, the second reverb preset and an
    // equalizer preset past the table's end.
    std::ofstream ini((ExeFolder() + L"Dovrel.ini").c_str(), std::ios::binary);
    ini << "[Main]\r\nEQMode=9\r\nSPMode=7\r\nMTMode=1\r\nRevMode=2\r\n";
    ini.close();

    shotDir = ExeFolder() + L"sound-panel";
    RemoveTree(shotDir);  // no pictures of an earlier run
    CreateDirectoryW(shotDir.c_str(), nullptr);
    StartExplorer();
  }
  void TearDown() override {
    DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
    DeleteFileW((ExeFolder() + L"Reverb.ini").c_str());
    RemoveTree(playerDir);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Explorer);

// A click as the mouse makes it, on the control's own window.
void ClickOn(TControl* control) {
  const HWND w = control->Handle();
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  Application->ProcessMessages();
}

bool BarMetersShown() {
  TMainForm* f = MainForm;
  const bool bars = f->MMLevel1->Visible() && f->MMLevel1->Enabled() && f->MMLevel2->Visible() &&
                    f->MMLevelScale1->Visible() && f->Label2->Visible() && f->Label18->Visible() &&
                    f->ledRate->Visible() && f->lblBitRate->Visible();
  const bool needles = f->Meter1->Visible() && f->Meter1->Enabled() && f->Meter2->Visible() && f->Meter2->Enabled();
  EXPECT_NE(bars, needles) << "one style at a time";
  return bars;
}

TEST(SoundSettings, StoredSettingsAppliedAtStart) {
  TMainForm* f = MainForm;
  EXPECT_EQ(f->EQMode, 0);  // 9 is past the table: "Normal"
  EXPECT_EQ(f->lblEQ->Caption(), L"Normal");
  EXPECT_FALSE(f->EQ->Enabled);
  EXPECT_FALSE(f->PreAmp->Enabled);
  EXPECT_EQ(f->SPMode, 7);
  EXPECT_EQ(f->MMSpectrum1->Kind, skScroll);
  EXPECT_EQ(f->MMSpectrum1->NumPeaks, 0);
  EXPECT_TRUE(f->MTMode);
  EXPECT_FALSE(BarMetersShown());
  EXPECT_EQ(f->ReverbNames, (std::vector<std::wstring>{L"Hall", L"Room", L"Broken"}));
  EXPECT_EQ(f->lblRev->Caption(), L"Room");
  EXPECT_TRUE(f->Reverb->Enabled);
  EXPECT_EQ(f->Reverb->MaxDelay, 100);
  EXPECT_EQ(f->Reverb->Echoes[0].Delay, 7);
  EXPECT_EQ(f->Reverb->Echoes[0].Gain, 40);
  EXPECT_EQ(f->Reverb->OutputGain, 50);
  // The effects sit in the chain between the converter and the output.
  EXPECT_EQ(f->PreAmp->Input(), f->PCMConverter);
  EXPECT_EQ(f->EQ->Input(), f->PreAmp);
  EXPECT_EQ(f->Reverb->Input(), f->EQ);
  EXPECT_EQ(f->WaveOut->Input(), f->Reverb);
  EXPECT_EQ(f->MMConnector1->Input(), f->WaveOut);
}

TEST(SoundSettings, LabelsMetersAndSpectrumClicked) {
  TMainForm* f = MainForm;
  const wchar_t* eq[] = {L"Rock", L"Pop", L"Jazz", L"Classic", L"Vocal", L"Normal"};
  for (const wchar_t* name : eq) {
    ClickOn(f->lblEQ);
    EXPECT_EQ(f->lblEQ->Caption(), name);
    if (std::wstring(name) == L"Rock") {
      EXPECT_TRUE(f->EQ->Enabled);
      EXPECT_TRUE(f->PreAmp->Enabled);
      EXPECT_EQ(f->PreAmp->Gain, 10384);
      EXPECT_EQ(f->EQ->Filter(0).Gain, 12);
      EXPECT_EQ(f->EQ->Filter(9).Gain, 8);
      EXPECT_EQ(f->EQ->Filter(9).Lower, 9001);
      EXPECT_EQ(f->EQ->Filter(9).Upper, 16000);
    }
  }
  EXPECT_FALSE(f->EQ->Enabled);
  EXPECT_FALSE(f->PreAmp->Enabled);
  f->mnuEQClick(f->EQPopup->Items()->Items(5));
  EXPECT_EQ(f->lblEQ->Caption(), L"Vocal");
  EXPECT_EQ(f->EQ->Filter(4).Gain, 6);

  // From Room: the unusable preset shows its name and keeps Room's sound.
  ClickOn(f->lblRev);
  EXPECT_EQ(f->lblRev->Caption(), L"Broken");
  EXPECT_TRUE(f->Reverb->Enabled);
  EXPECT_EQ(f->Reverb->Echoes[0].Delay, 7);
  ClickOn(f->lblRev);
  EXPECT_EQ(f->lblRev->Caption(), L"Normal");
  EXPECT_FALSE(f->Reverb->Enabled);
  ClickOn(f->lblRev);
  EXPECT_EQ(f->lblRev->Caption(), L"Hall");
  EXPECT_EQ(f->Reverb->Echoes[1].Delay, 260);
  EXPECT_EQ(f->Reverb->Description, L"Hall");
  f->mnuRevClick(f->RevPopup->Items()->Items(2));
  EXPECT_EQ(f->lblRev->Caption(), L"Room");

  // Needle meters stored: a click on either needle brings the bars back, a
  // click on a bar or the scale the needles.
  ClickOn(f->Meter2);
  EXPECT_TRUE(BarMetersShown());
  EXPECT_FALSE(f->MTMode);
  ClickOn(f->MMLevelScale1);
  EXPECT_FALSE(BarMetersShown());
  ClickOn(f->Meter1);
  EXPECT_TRUE(BarMetersShown());

  ClickOn(f->MMSpectrum1);
  EXPECT_EQ(f->MMSpectrum1->Kind, skVLines);
  EXPECT_EQ(f->MMSpectrum1->NumPeaks, 1);
  ClickOn(f->MMSpectrum1);
  EXPECT_EQ(f->SPMode, 0);
  EXPECT_EQ(f->MMSpectrum1->Kind, skBars);
  EXPECT_EQ(f->MMSpectrum1->NumPeaks, 1);
}

// Played buffers of a 48 kHz file: three tones, the left side louder.
void FeedDisplays(int buffers) {
  TMMWaveFormat format{1, 2, 48000, 192000, 4, 16, 0};
  MainForm->MMConnector1->SetPWaveFormat(&format);
  static int frame = 0;
  std::vector<uint8_t> data;
  for (int b = 0; b < buffers; ++b) {
    data.clear();
    for (int n = 0; n < 1024; ++n, ++frame) {
      const double t = frame / 48000.0, wobble = 1 + 0.5 * std::sin(2 * kPi * 3 * t);
      const double v = 0.3 * std::sin(2 * kPi * 2250 * t) + 0.15 * wobble * std::sin(2 * kPi * 7500 * t) +
                       0.08 * std::sin(2 * kPi * 15000 * t);
      for (double side : {1.0, 0.4}) {
        const int16_t s = int16_t(std::lround(side * v * 32767));
        data.push_back(uint8_t(s));
        data.push_back(uint8_t(uint16_t(s) >> 8));
      }
    }
    TMMBuffer buffer;
    buffer.Data = data.data();
    buffer.Capacity = buffer.Count = int32_t(data.size());
    MainForm->MMConnector1->BufferReady(buffer);
  }
}

TEST(SoundSettings, EveryMeterStyleAndSpectrumModeOnThePanel) {
  TMainForm* f = MainForm;
  ASSERT_TRUE(BarMetersShown());
  for (int style = 0; style < 2; ++style) {
    for (int mode = 0; mode < 9; ++mode) {
      ASSERT_EQ(f->SPMode, mode);
      FeedDisplays(mode == 7 ? 64 : 4);
      // Bin 3 of the 64-point transform at 48 kHz is 2250 Hz.
      ASSERT_EQ(f->MMSpectrum1->Values().size(), 32u);
      EXPECT_EQ(std::max_element(f->MMSpectrum1->Values().begin(), f->MMSpectrum1->Values().end()) -
                    f->MMSpectrum1->Values().begin(),
                3);
      RedrawWindow(f->MMPanel2->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      PumpFor(100);
      screenshot::SaveScreenOf(f->MMPanel2->Handle(),
                 shotDir + L"\\" + (style == 0 ? L"bars" : L"needles") + L"-sp" + std::to_wstring(mode) + L".bmp");
      ClickOn(f->MMSpectrum1);
    }
    // The meters shown follow the left side, louder, and the right.
    TMMLevelControl *left = style == 0 ? static_cast<TMMLevelControl*>(f->MMLevel1) : f->Meter1,
                    *right = style == 0 ? static_cast<TMMLevelControl*>(f->MMLevel2) : f->Meter2;
    EXPECT_GT(right->Value(), 50);
    EXPECT_GT(left->Value(), right->Value());
    if (style == 0) ClickOn(f->MMLevel1);
  }
  EXPECT_TRUE(f->MTMode);
}

// Closing writes the four settings; the host's INI parser reads them next.
TEST(SoundSettings, ClosingStoresThem) {
  TMainForm* f = MainForm;
  f->mnuEQClick(f->EQPopup->Items()->Items(3));
  ClickOn(f->MMSpectrum1);
  ClickOn(f->MMSpectrum1);
  bool canClose = false;
  f->FormCloseQuery(f, canClose);
  EXPECT_TRUE(canClose);
  const std::wstring copyDir = ExeFolder() + L"sound-settings";
  CreateDirectoryW(copyDir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((ExeFolder() + L"Dovrel.ini").c_str(), (copyDir + L"\\Dovrel.ini").c_str(), FALSE));
  std::ofstream expected((copyDir + L"\\expected.txt").c_str(), std::ios::binary);
  expected << "EQMode=3\nSPMode=2\nMTMode=1\nRevMode=2\n";
}

}  // namespace
