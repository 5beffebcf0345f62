// The player panel on the explorer's real main window in this process: the
// track information of real MP3, MP2 and WAV files (made by lame, twolame
// and sox on the host), playback on the wave device with its timer, time
// digits, position bar, state picture and popup menu, the volume buttons on
// the device, a skip and a click on the bar, files dropped on the panel, and
// thousands of files selected in the PC list.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "FormsHarness.h"
#include "MainForm.h"
#include "pc/PcFigures.h"
#include "Screenshot.h"

using namespace formsharness;

namespace {

std::wstring Media(const wchar_t* name) { return ExeFolder() + L"player-media\\" + name; }

TRecordingResponder* boxes = nullptr;

class Explorer : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = UsePlayer(NewTempFolder(L"dovrel-player-"));
    SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", L"1");
    boxes = StartExplorer();
  }
  void TearDown() override {
    MainForm->btnStopClick(nullptr);
    RemoveTree(dir_);
  }

 private:
  std::wstring dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Explorer);

// A new play list of these files, its first entry open.
void Load(std::initializer_list<const wchar_t*> names) {
  MainForm->btnStopClick(nullptr);
  MainForm->Player->List.Clear();
  for (const wchar_t* n : names) ASSERT_TRUE(MainForm->AddToPlayList(Media(n))) << n;
  MainForm->Player->List.PlayIndex = 0;
  MainForm->OpenTrack(0);
}

TEST(PlayerPanel, TrackInformationOfRealFiles) {
  TMainForm* f = MainForm;
  const struct {
    const wchar_t* file;
    int rate;
    const wchar_t *layer, *layer2;
    bool layer2Shown;
    TMMLEDModeKind mode;
    bool bitRateOn;
    int bitRate;
    const wchar_t* bitRateLabel;
  } rows[] = {
      {L"cbr.mp3", 44, L"Layer", L"III", true, lmStereo, true, 128, L"KBit/s"},
      {L"vbr.mp3", 44, L"Layer", L"III", true, lmStereo, false, 0, L"VBR"},
      {L"dual.mp3", 44, L"Layer", L"III", true, lmMono, true, 128, L"KBit/s"},
      {L"layer2.mp2", 48, L"Layer", L"II", true, lmStereo, true, 192, L"KBit/s"},
      {L"low.wav", 11, L"WAV", nullptr, false, lmMono, true, 8, L"Bit"},
      {L"tone.wav", 44, L"WAV", nullptr, false, lmStereo, true, 16, L"Bit"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    Load({L"tone.wav", r.file});
    f->OpenTrack(1);
    EXPECT_EQ(f->lblFile->Text(), std::wstring(L"[1-2] ") + r.file);  // PlayIndex stays 0
    EXPECT_TRUE(f->ledRate->Enabled());
    EXPECT_EQ(f->ledRate->Value(), r.rate);
    EXPECT_TRUE(f->lblLayer->Visible());
    EXPECT_EQ(f->lblLayer->Caption(), r.layer);
    EXPECT_EQ(f->lblLayer2->Visible(), r.layer2Shown);
    if (r.layer2) {
      EXPECT_EQ(f->lblLayer2->Caption(), r.layer2);
    }
    EXPECT_TRUE(f->ledMode->Enabled());
    EXPECT_EQ(f->ledMode->Mode(), r.mode);
    EXPECT_EQ(f->ledBitRate->Enabled(), r.bitRateOn);
    if (r.bitRateOn) {
      EXPECT_EQ(f->ledBitRate->Value(), r.bitRate);
    }
    EXPECT_EQ(f->lblBitRate->Caption(), r.bitRateLabel);
    EXPECT_TRUE(f->ss1->Enabled());
  }

  // An entry gone since it was added: nothing open, "NO File", an empty list.
  const std::wstring gone = ExeFolder() + L"player-media\\gone.wav";
  ASSERT_TRUE(CopyFileW(Media(L"low.wav").c_str(), gone.c_str(), FALSE));
  Load({L"tone.wav"});
  ASSERT_TRUE(f->AddToPlayList(gone));
  DeleteFileW(gone.c_str());
  EXPECT_FALSE(f->OpenTrack(1));
  EXPECT_EQ(f->lblFile->Text(), L"NO File");
  EXPECT_EQ(f->Player->List.Count(), 0);
  EXPECT_EQ(f->PCMConverter->Input(), nullptr);
  EXPECT_FALSE(f->ledRate->Enabled() || f->ledMode->Enabled() || f->ledBitRate->Enabled() || f->ss1->Enabled());
  EXPECT_FALSE(f->lblLayer->Visible() || f->lblLayer2->Visible());
}

TEST(PlayerPanel, PlaysWithTimeBarPictureAndPopup) {
  TMainForm* f = MainForm;
  Load({L"long.wav", L"tone.wav"});
  f->btnPlayClick(nullptr);
  ASSERT_TRUE(f->WaveOut->IsPlaying());
  EXPECT_TRUE(f->HiTimer->Enabled());
  EXPECT_TRUE(f->ImageState->Visible());
  // The timer brings the time digits and the bar along with the output.
  ASSERT_TRUE(PumpUntil([&] { return f->ss1->Value() >= 1; }, 15000)) << f->Player->Deck.PlayPos;
  EXPECT_EQ(f->mm1->Value(), 0);
  EXPECT_GT(f->Gauge->Value(), 0);
  EXPECT_LT(f->Gauge->Value(), 50);

  // The play picture: white drawn aqua, the rest black.
  TBitmap& picture = f->ImageState->Picture;
  ASSERT_FALSE(picture.Empty());
  int aqua = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.Pixel(x, y);
      EXPECT_TRUE(c == clAqua || c == clBlack) << x << "," << y;
      aqua += c == clAqua;
    }
  EXPECT_GT(aqua, 10);

  f->PopupMenuPopup(nullptr);
  EXPECT_TRUE(f->Pause1->Enabled() && f->Stop1->Enabled() && f->Next1->Enabled());
  EXPECT_EQ(f->Play1->Caption(), L"再生(&P)");
  f->btnPauseClick(nullptr);
  EXPECT_TRUE(f->WaveOut->IsPaused());
  f->PopupMenuPopup(nullptr);
  EXPECT_EQ(f->Play1->Caption(), L"再ｽﾀｰﾄ(&E)");
  EXPECT_EQ(f->Pause1->Caption(), L"一時停止の解除(&U)");

  // A skip while paused plays on, 5 s further.
  const int32_t before = f->Player->Deck.PlayPos;
  f->btnSkipRClick(nullptr);
  EXPECT_FALSE(f->WaveOut->IsPaused());
  EXPECT_EQ(f->Player->Deck.PlayPos, before + 5000);
  ASSERT_TRUE(PumpUntil([&] { return f->ss1->Value() >= 6; }, 10000));
  EXPECT_GE(f->Gauge->Value(), 45);

  // A click at the bar's left end goes back to the start.
  MainForm->GaugeMouseDown(f->Gauge, mbLeft, 0, 0, 3);
  EXPECT_LT(f->Player->Deck.PlayPos, 100);
  EXPECT_TRUE(f->WaveOut->IsPlaying());

  f->btnStopClick(nullptr);
  EXPECT_FALSE(f->WaveOut->IsOpenDevice());
  EXPECT_FALSE(f->HiTimer->Enabled());
  EXPECT_FALSE(f->ImageState->Visible());
  EXPECT_EQ(f->ss1->Value(), 0);
  EXPECT_EQ(f->Gauge->Value(), 0);
}

// The level meters and the spectrum follow the sound, and fall to zero when
// it stops: by the stop button, and at the end of the list.
TEST(PlayerPanel, MetersFallToZeroWhenTheSoundStops) {
  TMainForm* f = MainForm;
  auto lit = [f] {
    const std::vector<int>& bands = f->MMSpectrum1->Values();
    return f->MMLevel1->Value() > 0 && f->MMLevel2->Value() > 0 &&
           std::any_of(bands.begin(), bands.end(), [](int v) { return v > 0; });
  };
  auto dark = [f] {
    const std::vector<int>& bands = f->MMSpectrum1->Values();
    const std::vector<int>& peaks = f->MMSpectrum1->Peaks();
    return f->MMLevel1->Value() == 0 && f->MMLevel2->Value() == 0 &&
           std::all_of(bands.begin(), bands.end(), [](int v) { return v == 0; }) &&
           std::all_of(peaks.begin(), peaks.end(), [](int v) { return v == 0; });
  };
  for (bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "stop button" : "end of the list");
    Load({L"tone.wav"});
    f->btnPlayClick(nullptr);
    ASSERT_TRUE(PumpUntil(lit, 15000));
    if (byButton) f->btnStopClick(nullptr);
    ASSERT_TRUE(PumpUntil([f] { return !f->WaveOut->IsPlaying(); }, 15000));
    EXPECT_TRUE(dark());
  }
}

// The scrolling title as the screen shows it: letters in the font colour on
// black (no shades of the transparent key), in the middle of its height.
TEST(PlayerPanel, TitleShowsInItsFontColour) {
  TMainForm* f = MainForm;
  Load({L"tone.wav"});
  TALScrollingText* title = f->lblFile;
  ASSERT_EQ(title->Text(), L"[1-1] tone.wav");
  title->SetEnabled(false);  // the text stands still, 20 pixels from the left edge
  RedrawWindow(title->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const int w = title->Width(), h = title->Height();
  HDC dc = GetDC(title->Handle());
  screenshot::SaveBmp(dc, w, h, ExeFolder() + L"player-title.bmp");
  std::vector<COLORREF> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = GetPixel(dc, x, y);
  ReleaseDC(title->Handle(), dc);
  title->SetEnabled(true);

  const COLORREF aqua = RGB(0, 255, 255), black = RGB(0, 0, 0);
  int letters = 0, others = 0, firstRow = h, lastRow = -1;
  // Inside the faded edges every pixel is a letter or the background.
  for (int y = 0; y < h; ++y)
    for (int x = title->EdgeFadeWidth(); x < w - title->EdgeFadeWidth(); ++x) {
      const COLORREF c = px[size_t(y) * w + x];
      if (c == aqua) {
        ++letters;
        firstRow = std::min(firstRow, y);
        lastRow = std::max(lastRow, y);
      } else if (c != black) {
        ++others;
      }
    }
  EXPECT_GT(letters, 40);
  EXPECT_EQ(others, 0) << "pixels neither aqua nor black";
  // As much room above the letters as below them, give or take a pixel or
  // two for the descenders ("[", "]" and "," reach below the line).
  EXPECT_LE(std::abs(firstRow - (h - 1 - lastRow)), 2) << "rows " << firstRow << " to " << lastRow << " of " << h;
}

// A header that claims a rate no sound card plays is refused when it is to
// play, with the box of every other file that cannot play: also when so few
// samples at that rate last less than a millisecond, or its bytes a second
// do not fit their field.
TEST(PlayerPanel, ImplausibleRatesAreRefusedWithTheSameBox) {
  TMainForm* f = MainForm;
  const struct {
    const wchar_t *file, *rate;
  } files[] = {
      {L"1hz.wav", L"1"},
      {L"0hz.wav", L"0"},
      {L"100mhz.wav", L"100000000"},
      {L"1ghz.wav", L"1073741824"},
      {L"4ghz.wav", L"4000000000"},
  };
  for (const auto& w : files) {
    SCOPED_TRACE(std::string(w.file, w.file + wcslen(w.file)));
    Load({w.file});
    EXPECT_EQ(f->lblFile->Text(), std::wstring(L"[1-1] ") + w.file);
    const size_t before = boxes->Boxes.size();
    f->btnPlayClick(nullptr);
    EXPECT_FALSE(f->WaveOut->IsPlaying());
    ASSERT_EQ(boxes->Boxes.size(), before + 1);
    const std::wstring& text = boxes->Boxes.back().Text;
    EXPECT_NE(text.find(std::wstring(L"its sampling rate is ") + w.rate + L" Hz"), std::wstring::npos)
        << std::string(text.begin(), text.end());
    f->btnStopClick(nullptr);
  }
}

TEST(PlayerPanel, VolumeButtonsStepTheDevice) {
  TMainForm* f = MainForm;
  Load({L"long.wav"});
  f->btnIncVolumeClick(nullptr);  // closed: nothing to step
  f->btnPlayClick(nullptr);
  ASSERT_TRUE(f->WaveOut->IsOpenDevice());
  TMMWaveDevice* device = f->WaveOut->Device();
  ASSERT_TRUE(device->SetVolume(65000u | 5u << 16));
  uint32_t volume = 0;
  ASSERT_TRUE(device->GetVolume(volume));
  if (volume != (65000u | 5u << 16)) GTEST_SKIP() << "the device rounds volumes: " << std::hex << volume;
  f->btnIncVolumeClick(nullptr);
  ASSERT_TRUE(device->GetVolume(volume));
  EXPECT_EQ(volume, 65535u | 11u << 16);
  ASSERT_TRUE(device->SetVolume(600u | 5u << 16));
  f->btnDecVolumeClick(nullptr);
  ASSERT_TRUE(device->GetVolume(volume));
  EXPECT_EQ(volume, 494u | 0u << 16);
  // The device opened anew (Play during playback, and after Stop) has it too.
  for (int play = 0; play < 2; ++play) {
    if (play) f->btnStopClick(nullptr);
    f->btnPlayClick(nullptr);
    ASSERT_TRUE(f->WaveOut->IsOpenDevice());
    ASSERT_TRUE(device->GetVolume(volume));
    EXPECT_EQ(volume, 494u | 0u << 16) << (play ? "after Stop" : "during playback");
  }
  f->WaveOut->SetVolume(0xFFFFFFFF);
  f->Player->Deck.Volume = 0xFFFFFFFF;
  f->btnStopClick(nullptr);
}

TEST(PlayerPanel, FilesDroppedOnThePanelPlay) {
  TMainForm* f = MainForm;
  Load({L"tone.wav"});
  DWORD effect = DROPEFFECT_COPY;
  f->DropFileTarget2->Files = {Media(L"cbr.mp3"), Media(L"missing.mp3"), Media(L"player.txt"), Media(L"low.wav")};
  f->DropFileTarget2Drop(f->DropFileTarget2, 0, POINT{10, 10}, effect);
  EXPECT_EQ(f->Player->List.Count(), 2);  // the playable ones, in order
  EXPECT_TRUE(f->WaveOut->IsPlaying());
  EXPECT_EQ(f->lblFile->Text(), L"[1-2] cbr.mp3");

  // A drop of nothing playable stops and leaves an empty list.
  f->DropFileTarget2->Files = {Media(L"missing.wav")};
  f->DropFileTarget2Drop(f->DropFileTarget2, 0, POINT{10, 10}, effect);
  EXPECT_FALSE(f->WaveOut->IsPlaying());
  EXPECT_EQ(f->Player->List.Count(), 0);
}

// Thousands of files selected in the PC list at once, as Shift+End selects
// them: the key's release renews the statistics and the player's list
// within a bound (the files are looked into as the player reaches them),
// the list holds every selected file with a playable name in the
// selection's order at once, and played through it plays what looking into
// every file at once gave: the MP3 files, a play list's entries in its
// place, a file of other data with an MP3's name read as a play list, the
// WAV file; other files left out. The statistics show the selection's sizes, and
// once a selected file grows they show its new size.
TEST(PlayerPanel, ThousandsOfSelectedFilesListAtOnceAndPlayInOrder) {
  constexpr int kSongs = 3000;
  constexpr double kWithinMs = 1000;
  TMainForm* f = MainForm;
  f->btnStopClick(nullptr);
  const std::wstring folder = NewTempFolder(L"dovrel-selection-") + L"\\";
  struct Removed {
    std::wstring dir;
    ~Removed() { RemoveTree(dir); }
  } removed{folder};
  auto song = [&](int i) {
    wchar_t name[16];
    swprintf(name, 16, L"a%04d.mp3", i);
    return std::wstring(name);
  };
  ASSERT_TRUE(CopyFileW(Media(L"cbr.mp3").c_str(), (folder + song(0)).c_str(), FALSE));
  for (int i = 1; i < kSongs; ++i)
    ASSERT_TRUE(CreateHardLinkW((folder + song(i)).c_str(), (folder + song(0)).c_str(), nullptr)) << i;
  ASSERT_TRUE(real_boxes::PutFile(folder + L"a1000x.m3u", "a0001.mp3\r\ngone.mp3\r\n"));
  ASSERT_TRUE(real_boxes::PutFile(folder + L"a2000x.mp3", "a0002.mp3\r\n"));
  ASSERT_TRUE(CopyFileW(Media(L"tone.wav").c_str(), (folder + L"a2500x.wav").c_str(), FALSE));
  ASSERT_TRUE(real_boxes::PutFile(folder + L"notes.txt", "notes"));
  const int rows = kSongs + 4;
  f->ShellListView->SetPath(folder);
  ASSERT_TRUE(PumpUntil([&] { return f->ShellListView->ItemCount() == rows; }, 60000));
  f->ShellListView->SetFocus();
  f->ShellListView->SelectNames(f->ShellListView->ItemNames());
  const std::vector<std::wstring> names = f->ShellListView->SelectedNames();
  ASSERT_EQ(int(names.size()), rows);

  // What the list played when each file was looked into as it was built,
  // in the order the PC list gives.
  const uint64_t songBytes = ReadFileBytes(folder + song(0)).size();
  const uint64_t waveBytes = ReadFileBytes(folder + L"a2500x.wav").size();
  // The list counts the play list's two entries (it is read at once) and
  // each other file with a playable name.
  std::vector<std::wstring> expected;
  int counted = 0;
  for (const std::wstring& n : names) {
    if (n == L"notes.txt") continue;
    counted += n == L"a1000x.m3u" ? 2 : 1;
    if (n == L"a1000x.m3u")
      expected.push_back(folder + L"a0001.mp3");
    else if (n == L"a2000x.mp3")
      expected.push_back(folder + L"a0002.mp3");
    else
      expected.push_back(folder + n);
  }

  WORD key = VK_END;
  const auto start = std::chrono::steady_clock::now();
  f->ShellListViewKeyUp(f->ShellListView, key, ssShift);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, kWithinMs) << "the key's release took " << ms << " ms";
  std::printf("the key's release over %d selected files: %.0f ms\n", rows, ms);
  EXPECT_EQ(f->Player->List.Count(), counted);
  EXPECT_EQ(f->lblFile->Text(), L"[1-" + std::to_wstring(counted) + L"] " + song(0));
  EXPECT_EQ(f->StatusBar->Panels(0)->Text(), std::to_wstring(rows) + L" 個のオブジェクトを選択");
  const uint64_t bytes = kSongs * songBytes + 21 + 11 + waveBytes + 5;
  const dovrel::NumberStyle style{ThousandSeparator(), DecimalSeparator()};
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), dovrel::SelectionSizeText(bytes, style));
  EXPECT_EQ(f->Device().NeededBytes(), bytes);  // no player: plain bytes

  // Played through, as the player reaches each entry.
  dovrel::PlayList& list = f->Player->List;
  for (int i = 0;; ++i) {
    int found = -1;
    list.Seek(i, [&found](bool yes) { found = yes; });
    ASSERT_TRUE(PumpUntil([&] { return found != -1; }, 30000)) << "entry " << i;
    if (!found) break;
  }
  EXPECT_EQ(list.Entries, expected);

  // A selected file grows: the list reads its folder again, and the
  // statistics follow.
  WriteFileBytes(folder + L"notes.txt", 100005);
  const std::wstring grown = dovrel::SelectionSizeText(bytes + 100000, style);
  EXPECT_TRUE(PumpUntil([&] { return f->StatusBar->Panels(1)->Text() == grown; }, 10000))
      << f->StatusBar->Panels(1)->Text();
  EXPECT_EQ(f->Device().NeededBytes(), bytes + 100000);
  f->ShellListView->SetPath(ExeFolder());
}

}  // namespace
