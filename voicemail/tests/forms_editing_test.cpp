// Pellori's document commands on a working file of numbered blocks: the
// time and size shown, skipping and the bar, the cuts and their question,
// New and the save question, and a recording inserted at the bar.
#include "FormsFixture.h"

using namespace formsfixture;

namespace {

TEST(PelloriDocument, DisplaysAndSkips) {
  auto* f = form();
  LoadBlocks(10);
  EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]");
  EXPECT_EQ(f->Label4->Hint(), L"test.dvf");
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 5KB");
  EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"SP");
  EXPECT_EQ(Total(), L"00:00:06");  // ten SP blocks: 6.4 s
  EXPECT_TRUE(f->SBRec->Enabled());   // only the document's own mode records
  EXPECT_FALSE(f->SBRec2->Enabled());
  EXPECT_FALSE(f->MRecP->Enabled());
  EXPECT_TRUE(f->TrackBar->Enabled());
  EXPECT_TRUE(f->SBDelA->Enabled());
  EXPECT_FALSE(f->Doc.Modified);

  MoveBarToBlock(5);
  EXPECT_EQ(f->Doc.FrameCount, 5);
  EXPECT_EQ(Elapsed(), L"00:00:03");
  f->SBFFClick(f);  // 5 + 8 is past the end: the last whole block
  EXPECT_EQ(f->Doc.FrameCount, 10);
  EXPECT_EQ(f->TrackBar->Position(), 32760);
  f->SBFBClick(f);
  EXPECT_EQ(f->Doc.FrameCount, 2);
  f->SBFBClick(f);
  EXPECT_EQ(f->Doc.FrameCount, 0);
  EXPECT_EQ(f->TrackBar->Position(), 0);
  // A click on the bar puts the thumb there.
  f->TrackBarMouseUp(f->TrackBar, mbLeft, 0, 122, 5);
  EXPECT_EQ(f->TrackBar->Position(), (122 - 5) * 140);
  EXPECT_EQ(f->Doc.FrameCount, 5);
  f->StopClick(f);  // idle: rewinds
  EXPECT_EQ(f->TrackBar->Position(), 0);
  EXPECT_EQ(f->Doc.FrameCount, 0);
  EXPECT_EQ(Elapsed(), L"00:00:00");

  // An empty working file: skipping leaves the bar at 0.
  WriteBytes(WorkFile(), "");
  f->Doc.AcceptWorkFile();
  f->RefreshOpenedDocument(true);
  f->SBFFClick(f);
  EXPECT_EQ(f->TrackBar->Position(), 0);
  EXPECT_EQ(f->Doc.FrameCount, 0);
}

TEST(PelloriDocument, CutsAskThenKeepWholeBlocks) {
  auto* f = form();
  LoadBlocks(10);
  MoveBarToBlock(4);
  boxes->Boxes.clear();
  boxes->Answers = {IDNO};
  f->SBDelAClick(f);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"현재 위치의 뒷부분을 삭제하시겠습니까?");
  EXPECT_EQ(boxes->Boxes[0].Caption, L"확인");
  EXPECT_EQ(boxes->Boxes[0].Flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 10));

  boxes->Answers = {IDYES};
  f->SBDelAClick(f);
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 4));
  EXPECT_EQ(f->TrackBar->Position(), 32760);
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 2KB");
  EXPECT_EQ(Total(), L"00:00:03");    // 2.56 s
  EXPECT_EQ(Elapsed(), L"00:00:03");  // the elapsed time shows the new total
  EXPECT_EQ(f->Doc.FrameCount, 4);
  EXPECT_TRUE(f->Doc.Modified);

  // At the bar's end nothing more is cut after it.
  boxes->Answers = {IDYES};
  f->SBDelAClick(f);
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 4));

  MoveBarToBlock(1);
  boxes->Answers = {IDYES};
  f->SBDelBClick(f);
  EXPECT_EQ(boxes->Boxes.back().Text, L"현재 위치의 앞부분을 삭제하시겠습니까?");
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(1, 3));
  EXPECT_EQ(f->TrackBar->Position(), 0);
  EXPECT_EQ(Elapsed(), L"00:00:00");
  EXPECT_EQ(f->Doc.FrameCount, 0);
  boxes->Answers = {IDYES};
  f->SBDelBClick(f);  // at the start: nothing before it
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(1, 3));

  // While playing or recording the cuts do nothing.
  MoveBarToBlock(1);
  f->PlayState = psRecording;
  boxes->Answers = {IDYES};
  f->SBDelBClick(f);
  f->PlayState = psIdle;
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(1, 3));
}

TEST(PelloriDocument, ACutThatCannotCopyKeepsTheWorkingFile) {
  auto* f = form();
  LoadBlocks(6);
  MoveBarToBlock(3);
  // A folder where the scratch file should be: the kept part cannot be written.
  const std::wstring scratch = f->Doc.ScratchFileName().wstring();
  DeleteFileW(scratch.c_str());
  ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
  f->Doc.Modified = false;
  for (bool after : {true, false}) {
    boxes->Boxes.clear();
    boxes->Answers = {IDYES};
    if (after) {
      f->SBDelAClick(f);
    } else {
      f->SBDelBClick(f);
    }
    ASSERT_EQ(boxes->Boxes.size(), 2u);
    EXPECT_EQ(boxes->Boxes[1].Text, L"디스크의 빈 영역이 부족합니다!");
    EXPECT_EQ(boxes->Boxes[1].Caption, L"경고");
    EXPECT_EQ(boxes->Boxes[1].Flags, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 6));
    EXPECT_FALSE(f->Doc.Modified);
  }
  RemoveDirectoryW(scratch.c_str());
}

TEST(PelloriDocument, NewGoesOnOnlyWhenNothingIsLeftUnsaved) {
  auto* f = form();
  LoadBlocks(3);
  f->Doc.Modified = true;
  for (int answer : {IDCANCEL, IDYES}) {  // a save that did not happen keeps the document
    boxes->Boxes.clear();
    boxes->Answers = {answer};
    f->NewClick(f);
    // Yes saves to a folder that does not exist: the save's own warning.
    ASSERT_EQ(boxes->Boxes.size(), answer == IDYES ? 2u : 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, L"변경된 파일을 저장하시겠습니까?");
    EXPECT_EQ(boxes->Boxes[0].Flags, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 3)) << answer;
    EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]");
  }
  boxes->Answers = {IDNO};
  f->NewClick(f);
  EXPECT_FALSE(pellori::FileExists(WorkFile()));
  EXPECT_EQ(f->Caption(), L"Quillon [New]");
  EXPECT_EQ(f->Label4->Hint(), L"");
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_EQ(f->Doc.CurMode, pellori::ModeHQ);
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 0KB");
  EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"");
  EXPECT_EQ(Total(), L"00:00:00");
  EXPECT_EQ(Elapsed(), L"00:00:00");
  EXPECT_FALSE(f->SBPlay->Enabled());
  EXPECT_FALSE(f->TrackBar->Enabled());
  for (TSpeedButton* b : {f->SBRec, f->SBRec2, f->SBRecP}) EXPECT_TRUE(b->Enabled());
  EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 0);
  EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 80);
  // Unmodified: no question at all.
  boxes->Boxes.clear();
  f->NewClick(f);
  EXPECT_TRUE(boxes->Boxes.empty());
}

// The file side of a recording inserted at the bar: the blocks before the
// position, the new blocks, then the old rest.
TEST(PelloriDocument, RecordingIsInsertedAtTheBar) {
  auto* f = form();
  LoadBlocks(4);
  MoveBarToBlock(2);
  boxes->Boxes.clear();
  ASSERT_TRUE(f->PrepareInsertion());
  EXPECT_EQ(f->Doc.TailPos, 2 * kBlockBytes);
  EXPECT_EQ(f->Doc.FrameCount, 2);
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"");
  ASSERT_TRUE(f->Doc.OpenForRecording());
  const std::string recorded = Blocks(20, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(f->Doc.WriteBlock(recorded.data() + i * kBlockBytes));
    ++f->Doc.FrameCount;
    ++f->Doc.RecFrames;
  }
  const pellori::InsertionResult done = f->CompleteInsertion();
  EXPECT_TRUE(done.oldWhole);
  EXPECT_EQ(done.kept, 3);
  EXPECT_TRUE(boxes->Boxes.empty());
  const std::string old = Blocks(0, 4);
  EXPECT_EQ(ReadBytes(WorkFile()), old.substr(0, 2 * kBlockBytes) + recorded + old.substr(2 * kBlockBytes));
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 4KB");
  EXPECT_EQ(f->Doc.TotalBytes, 7 * kBlockBytes);
  EXPECT_EQ(f->TrackBar->Position(), f->GetTrackPosFromTCount(5));  // just after the new blocks
  EXPECT_EQ(f->Doc.FrameCount, 5);
  EXPECT_EQ(Elapsed(), L"00:00:03");  // 5 SP blocks: 3.2 s

  // After New there is no working file: the recording makes it.
  f->Doc.Modified = false;
  f->NewClick(f);
  ASSERT_TRUE(f->PrepareInsertion());
  EXPECT_EQ(f->Doc.TailPos, -1);
  ASSERT_TRUE(f->Doc.OpenForRecording());
  ASSERT_TRUE(f->Doc.WriteBlock(recorded.data()));
  ++f->Doc.RecFrames;
  EXPECT_EQ(f->CompleteInsertion().kept, 1);
  EXPECT_EQ(ReadBytes(WorkFile()), recorded.substr(0, kBlockBytes));

  // A tail that cannot be saved: the warning, and the working file as it was.
  LoadBlocks(4);
  MoveBarToBlock(1);
  const std::wstring scratch = f->Doc.ScratchFileName().wstring();
  DeleteFileW(scratch.c_str());
  ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
  boxes->Boxes.clear();
  EXPECT_FALSE(f->PrepareInsertion());
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"디스크의 빈 영역이 부족합니다!");
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 4));
  RemoveDirectoryW(scratch.c_str());
}

}  // namespace
