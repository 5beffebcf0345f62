// Recording and playback over the real wave devices: each quality at the
// start, in the middle and at the end of a document, playback to the end
// with the voice effects, quick stops and starts, and the commands that
// finish a recording first.
#include "FormsFixture.h"

#include "VoiceFiles.h"

using namespace formsfixture;

namespace {

// Records for about ms milliseconds in the mode of the button, at the bar.
void Record(TSpeedButton* button, DWORD ms) {
  auto* f = form();
  boxes->Boxes.clear();
  f->RecClick(button);
  ASSERT_EQ(f->PlayState, psRecording)
      << testing::PrintToString(boxes->Boxes.empty() ? std::wstring() : std::wstring(boxes->Boxes[0].Text));
  EXPECT_EQ(Application->Title(), L"녹음: Quillon");
  EXPECT_EQ(f->StatusBar->Panels(0)->Text(), L"녹음중...");
  EXPECT_FALSE(f->SBPlay->Enabled());
  EXPECT_FALSE(f->TrackBar->Enabled());
  EXPECT_EQ(f->dsptT1->OnColor(), clSilver);
  const int start = f->Doc.RecFrames;
  Pump(ms);
  // A loaded machine delivers late: at least two blocks before the stop.
  for (int i = 0; i < 1000 && f->Doc.RecFrames - start < 2; ++i) Pump(10);
  StopAndSettle();
  EXPECT_EQ(f->PlayState, psIdle);
  EXPECT_EQ(Application->Title(), L"Quillon");
  EXPECT_EQ(f->dsptT1->OnColor(), clWhite);
  EXPECT_TRUE(f->SBPlay->Enabled());
}

int BlockMode(const std::string& data, int block) {
  const std::wstring probe = ExeFolder() + L"probe.dvf";
  WriteBytes(probe, data.substr(static_cast<size_t>(block) * kBlockBytes, kBlockBytes));
  uint8_t mode = 0xFF;
  return pellori::ProbeVoiceFile(probe, mode) ? mode : -1;
}

TEST(PelloriRecording, EachQualityAtStartMiddleAndEnd) {
  auto* f = form();
  struct Case {
    TSpeedButton* button;
    int mode;
  };
  const Case cases[] = {{f->SBRec, pellori::ModeSP}, {f->SBRec2, pellori::ModeHQ}, {f->SBRecP, pellori::ModeSHQ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new document: the recording makes the working file.
    f->Doc.Modified = false;
    f->NewClick(f);
    Record(c.button, 1500);
    const std::string first = ReadBytes(WorkFile());
    ASSERT_GT(first.size(), 0u);
    ASSERT_EQ(first.size() % kBlockBytes, 0u);
    const int n = static_cast<int>(first.size() / kBlockBytes);
    for (int b = 0; b < n; ++b) EXPECT_EQ(BlockMode(first, b), c.mode) << "block " << b;
    EXPECT_EQ(f->Doc.RecFrames, n);
    EXPECT_TRUE(f->Doc.Modified);

    // In the middle: the tail comes back whole behind the new blocks.
    MoveBarToBlock(n / 2);
    const int at = f->Doc.FrameCount;
    Record(c.button, 800);
    const std::string second = ReadBytes(WorkFile());
    ASSERT_GT(second.size(), first.size());
    const size_t added = second.size() - first.size();
    const size_t cut = static_cast<size_t>(at) * kBlockBytes;
    EXPECT_EQ(added % kBlockBytes, 0u);
    EXPECT_EQ(second.substr(0, cut), first.substr(0, cut));
    EXPECT_EQ(second.substr(cut + added), first.substr(cut));
    EXPECT_EQ(f->Doc.RecFrames, at + static_cast<int>(added / kBlockBytes));

    // At the end: the bar at its end appends.
    f->TrackBar->SetPosition(f->TrackBar->Max());
    f->TrackBarChange(f->TrackBar);
    Record(c.button, 600);
    const std::string third = ReadBytes(WorkFile());
    ASSERT_GT(third.size(), second.size());
    EXPECT_EQ(third.substr(0, second.size()), second);
    for (size_t b = 0; b < third.size() / kBlockBytes; ++b) EXPECT_EQ(BlockMode(third, static_cast<int>(b)), c.mode);
  }
}

TEST(PelloriRecording, PlaybackRunsToTheEndAndStopsCleanly) {
  auto* f = form();
  f->Doc.Modified = false;
  f->NewClick(f);
  Record(f->SBRecP, 1200);  // SHQ blocks last 0.28 s
  const int blocks = static_cast<int>(pellori::FileLength(f->Doc.WorkFileName()) / kBlockBytes);
  ASSERT_GT(blocks, 1);
  // The effect dialog's choice reaches the device; the whole file plays.
  for (int effect : {0, 3, 16}) {
    SCOPED_TRACE(effect);
    VOPDlg->RGEffMode->SetItemIndex(effect);
    f->StopClick(f);  // idle: rewinds
    boxes->Boxes.clear();
    f->PlayClick(f);
    ASSERT_EQ(f->PlayState, psPlaying);
    EXPECT_EQ(Application->Title(), L"재생: Quillon");
    EXPECT_EQ(f->StatusBar->Panels(0)->Text(), L"재생중...");
    for (int i = 0; i < 400 && f->PlayState != psIdle; ++i) Pump(10);
    EXPECT_EQ(f->PlayState, psIdle);
    EXPECT_EQ(Application->Title(), L"Quillon");
    EXPECT_GE(f->Doc.FrameCount, blocks);
    EXPECT_TRUE(boxes->Boxes.empty());
  }
  VOPDlg->RGEffMode->SetItemIndex(0);

  // Quick stops and starts: stale buffers of earlier runs change nothing.
  const std::string before = ReadBytes(WorkFile());
  for (int i = 0; i < 15; ++i) {
    f->PlayClick(f);
    Pump(i % 3 * 20);
    f->StopClick(f);
  }
  for (int i = 0; i < 8; ++i) {
    f->RecClick(f->SBRecP);
    Pump(i % 2 * 30);
    f->StopClick(f);
    Pump(i % 3 * 10);
  }
  StopAndSettle();
  EXPECT_EQ(f->PlayState, psIdle);
  const std::string after = ReadBytes(WorkFile());
  EXPECT_EQ(after.size() % kBlockBytes, 0u);
  EXPECT_GE(after.size(), before.size());
}

TEST(PelloriRecording, AlwaysOnTopFinishesTheRecordingFirst) {
  auto* f = form();
  LoadBlocks(4);
  MoveBarToBlock(2);
  f->RecClick(f->SBRec);
  ASSERT_EQ(f->PlayState, psRecording);
  Pump(900);
  const bool top = f->MTop->Checked();
  f->MTopClick(f);
  EXPECT_EQ(f->PlayState, psIdle);
  EXPECT_NE(f->MTop->Checked(), top);
  const std::string data = ReadBytes(WorkFile());
  const std::string old = Blocks(0, 4);
  ASSERT_GE(data.size(), old.size());
  EXPECT_EQ(data.substr(0, 2 * kBlockBytes), old.substr(0, 2 * kBlockBytes));
  EXPECT_EQ(data.substr(data.size() - 2 * kBlockBytes), old.substr(2 * kBlockBytes));
  // Late buffers of the ended run are ignored.
  Pump(300);
  EXPECT_EQ(ReadBytes(WorkFile()), data);
  f->MTopClick(f);
  EXPECT_EQ(f->MTop->Checked(), top);

  // Closing during a recording ends it whole before the question.
  LoadBlocks(2);
  MoveBarToBlock(1);
  f->RecClick(f->SBRec);
  ASSERT_EQ(f->PlayState, psRecording);
  Pump(800);
  boxes->Boxes.clear();
  boxes->Answers = {IDCANCEL};
  EXPECT_FALSE(f->CloseQuery());
  EXPECT_EQ(f->PlayState, psIdle);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"변경된 파일을 저장하시겠습니까?");
  const std::string closed = ReadBytes(WorkFile());
  ASSERT_GE(closed.size(), 2u * kBlockBytes);
  EXPECT_EQ(closed.substr(0, kBlockBytes), Blocks(0, 1));
  EXPECT_EQ(closed.substr(closed.size() - kBlockBytes), Blocks(1, 1));
  Pump(300);  // the ended run's last buffers change nothing
  EXPECT_EQ(ReadBytes(WorkFile()), closed);
  f->Doc.Modified = false;
}

}  // namespace
