// Pellori's forms in this process, made the way the program makes them:
// the main window's captions and start state, the settings read and
// written, the level meter and LED digits drawn into bitmaps and read at
// pixel columns, the document commands on a working file of numbered
// blocks, the save question, and the hand-over message with hostile
// payloads. Boxes are answered through the layer's message-box seam.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <functional>
#include <vector>
#include <iterator>
#include <string>

#include "Dialogs.h"
#include "Document.h"
#include "Instance.h"
#include "VoiceFiles.h"
#include "main.h"
#include "Vosker6.h"
#include "voice_fixtures.h"
#include "voicecodec.h"
#include "vcl/dialogs.h"
#include "vcl/tests/real_boxes.h"
#include "vcl/inifiles.h"

namespace {

using pellori::kBlockBytes;

using real_boxes::ExeFolder;

std::string Blocks(int first, int count, int fill = -1) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(kBlockBytes, static_cast<char>(fill >= 0 ? fill : first + i));
  return s;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(pellori::fs::path(path), std::ios::binary);
  out << bytes;
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(pellori::fs::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TRecordingResponder* boxes = nullptr;
TKM5531Form* form() { return KM5531Form; }
std::wstring WorkFile() { return form()->Doc.WorkFileName().wstring(); }

std::wstring Clock(TDisplay* d6, TDisplay* d5, TDisplay* d4, TDisplay* d3, TDisplay* d2, TDisplay* d1) {
  std::wstring s;
  for (TDisplay* d : {d6, d5, d4, d3, d2, d1}) s += static_cast<wchar_t>(d->Digit());
  return s.substr(0, 2) + L":" + s.substr(2, 2) + L":" + s.substr(4, 2);
}
std::wstring Elapsed() {
  auto* f = form();
  return Clock(f->dspT6, f->dspT5, f->dspT4, f->dspT3, f->dspT2, f->dspT1);
}
std::wstring Total() {
  auto* f = form();
  return Clock(f->dsptT6, f->dsptT5, f->dsptT4, f->dsptT3, f->dsptT2, f->dsptT1);
}

// The forms are made once, as the program makes them, with settings of a
// window that was saved on a larger screen.
class Program : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::wstring ini = ExeFolder() + L"PELLORI.INI";
    WriteBytes(ini,
               "[Main]\r\nMailProg=1\r\nMailRun=1\r\nMainLeft=5000\r\nMainTop=-20\r\nStayOnTop=1\r\n");
    boxes = new TRecordingResponder;
    SetDialogResponder(boxes);
    Application->SetTitle(L"Quillon");
    Application->Initialize();
    Application->CreateForm(KM5531Form);
    Application->CreateForm(VOPDlg);
    Application->CreateForm(MailDlg);
    Application->CreateForm(AboutBox);
    KM5531Form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override { DeleteFileW((ExeFolder() + L"PELLORI.INI").c_str()); }
};

TEST(PelloriStart, CaptionsSettingsAndWorkingFile) {
  auto* f = form();
  EXPECT_EQ(f->Caption(), L"Quillon [새파일]");
  EXPECT_EQ(f->ClientWidth(), 272);
  EXPECT_EQ(f->ClientHeight(), 206);
  EXPECT_EQ(f->Font.Name(), L"굴림");
  EXPECT_EQ(f->Label3->Caption(), L"시간 (시:분:초)");
  EXPECT_EQ(f->Label5->Caption(), L"총시간 (시:분:초)");
  EXPECT_EQ(f->Label5->Left(), 152);
  EXPECT_EQ(f->Label4->Caption(), L"Voice Mail && Voice Memo");
  EXPECT_EQ(f->SBMail->Hint(), L"음성편지 보내기 : 음성파일 (.DVF)\r(받는 사람이 Quillon을 가지고 있는 경우)");
  EXPECT_EQ(f->SBRecP->Hint(), L"녹음 (9:1 압축, SHQ 모드, 최상음질)");
  EXPECT_EQ(f->TrackBar->Hint(), L"위치 이동");
  EXPECT_EQ(f->OpenDialog->Filter, L"음성파일 (*.dvf)|*.dvf|음성파일+재생기 (*.exe)|*.exe");
  EXPECT_EQ(f->SaveDialog->DefaultExt, L"DVF");

  struct {
    TMenuItem* item;
    const wchar_t* caption;
    TShortCut shortCut;
    bool enabled;
  } menu[] = {{f->MNew, L"새파일(&N)", ShortCut('N', scCtrl), true},
              {f->MSaveAs, L"다른 이름으로 저장(&A)...", 0, true},
              {f->MDelB, L"현재 위치 앞부분 삭제(&B)...", ShortCut('B', scCtrl), false},
              {f->MDelA, L"현재 위치 뒷부분 삭제(&A)...", ShortCut('D', scCtrl), false},
              {f->MPlay, L"재생(&P)", ShortCut(VK_F2, 0), false},
              {f->MStop, L"일시정지/정지(&S)", ShortCut(VK_F5, 0), true},
              {f->MRecP, L"녹음 (9:1 압축, SHQ 모드)(&C)", ShortCut(VK_F8, 0), true},
              {f->V1, L"볼륨 조절(&V)...", ShortCut(VK_F10, 0), true},
              {f->MTop, L"항상 위에 표시(&T)", ShortCut('T', scCtrl), true},
              {f->MMailSendP, L"음성편지 보내기 (재생기 포함)(&D)...", 0, true},
              {f->A1, L"Quillon 정보(&A)...", 0, true}};
  for (const auto& m : menu) {
    EXPECT_EQ(m.item->Caption(), m.caption);
    EXPECT_EQ(m.item->ShortCut(), m.shortCut) << m.item->Caption();
    EXPECT_EQ(m.item->Enabled(), m.enabled) << m.item->Caption();
  }
  for (TControl* off : std::initializer_list<TControl*>{f->SBDelB, f->SBDelA, f->SBFB, f->SBFF, f->SBPlay, f->TrackBar})
    EXPECT_FALSE(off->Enabled()) << off->Hint();
  for (TControl* on : std::initializer_list<TControl*>{f->SBNew, f->SBStop, f->SBRec, f->SBRec2, f->SBRecP})
    EXPECT_TRUE(on->Enabled()) << on->Hint();
  EXPECT_EQ(f->StatusBar->PanelCount(), 3);
  EXPECT_EQ(f->StatusBar->Panels(0)->Width(), 120);
  EXPECT_EQ(f->StatusBar->Panels(1)->Width(), 116);
  EXPECT_EQ(f->TrackBar->Max(), 32760);

  // Settings: always on top, the mail program, and a position kept on screen.
  EXPECT_TRUE(f->MTop->Checked());
  EXPECT_EQ(f->FormStyle(), fsStayOnTop);
  EXPECT_EQ(MailDlg->GetProgIndex(), 1);
  EXPECT_TRUE(MailDlg->cbxMRun->Checked());
  EXPECT_EQ(f->Left(), Screen->Width() - 60);
  EXPECT_EQ(f->Top(), 0);

  // DATA beside the executable with an empty working file of the first free number.
  EXPECT_EQ(f->DataDir, ExeFolder() + L"DATA\\");
  const std::wstring work = WorkFile();
  EXPECT_EQ(work.rfind(f->DataDir + L"vdata", 0), 0u) << work;
  EXPECT_EQ(work.substr(work.size() - 4), L".tmp");
  EXPECT_EQ(pellori::FileLength(work), 0);
  EXPECT_EQ(f->Doc.CurMode, pellori::ModeHQ);
}

// ---- the controls, drawn into bitmaps ---------------------------------------------------------

TEST(PelloriMeter, SegmentsAtPixelColumns) {
  Tdbmeter* m = form()->DBMeter;  // 250 x 7, 25 segments of 10 pixels
  auto colour = [&](int x) { return m->Picture().Pixel(x, 3); };
  auto segment = [&](int i) { return colour(10 * (i - 1) + 4); };
  m->SetPosition(0);
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(segment(i), clGray) << i;
  EXPECT_EQ(colour(9), clSilver);  // separator at the end of a segment

  m->SetPosition(57);  // 15 segments: 14 green and the first yellow
  EXPECT_EQ(segment(1), clLime);
  EXPECT_EQ(segment(14), clLime);
  EXPECT_EQ(segment(15), clYellow);
  EXPECT_EQ(segment(16), clGray);
  EXPECT_EQ(segment(25), clGray);
  m->SetPosition(2);  // rounds to no segment, yet a level shows one
  EXPECT_EQ(segment(1), clLime);
  EXPECT_EQ(segment(2), clGray);
  m->SetPosition(1000);
  EXPECT_EQ(segment(22), clRed);
  EXPECT_EQ(segment(25), clRed);

  // Bevel, lowered: grey at the top and left, white at the bottom and right.
  EXPECT_EQ(m->Picture().Pixel(100, 0), clGray);
  EXPECT_EQ(m->Picture().Pixel(0, 3), clGray);
  EXPECT_EQ(m->Picture().Pixel(100, 6), clWhite);
  EXPECT_EQ(m->Picture().Pixel(249, 3), clWhite);

  // Setting the same value paints nothing.
  const int paints = m->PaintCount();
  m->SetPosition(1000);
  m->SetGreens(14);
  EXPECT_EQ(m->PaintCount(), paints);

  // One segment only, at the level.
  m->SetShowJustOne(true);
  m->SetPosition(40);
  EXPECT_EQ(segment(10), clLime);
  EXPECT_EQ(segment(9), clGray);
  EXPECT_EQ(segment(11), clGray);
  m->SetShowJustOne(false);

  // Growing from the right.
  m->SetDirection(ddLeftUp);
  m->SetPosition(4);
  EXPECT_EQ(colour(249 - 4), clLime);
  EXPECT_EQ(colour(4), clGray);
  m->SetDirection(ddRightDown);
  m->SetPosition(0);

  // Too narrow for its segments: background and bevel only.
  auto* narrow = new Tdbmeter(form());
  narrow->SetParent(form());
  narrow->SetBounds(0, 0, 40, 7);
  narrow->SetGreens(14);
  narrow->SetYellows(7);
  narrow->SetReds(4);
  narrow->SetPosition(99);
  EXPECT_EQ(narrow->Picture().Pixel(20, 3), clSilver);
  // A bevel of 0 is kept as 1, and one wider than a third of the control too.
  narrow->SetBevelWidth(0);
  EXPECT_EQ(narrow->BevelWidth(), 1);
  narrow->SetBevelWidth(5);
  EXPECT_EQ(narrow->BevelWidth(), 1);
  Free(narrow);
}

TEST(PelloriDisplay, DotsAtPixelColumns) {
  auto* d = new TDisplay(form());
  d->SetParent(form());
  d->SetBounds(0, 0, 21, 27);
  d->SetDigitStyle(ds5x7Dot);
  d->SetSegWidth(3);
  d->SetMargin(2);
  d->SetOnColor(clWhite);
  d->SetOffColor(clMaroon);
  // The dots touch: each 3 x 3 at (2 + 3j, 2 + 3i) of the picture, which
  // lies 1 pixel in; its centre pixel has the fill colour.
  auto check = [&](char c, const uint8_t rows[7]) {
    d->SetDigit(c);
    TBitmap picture;
    ASSERT_TRUE(d->Render(picture));
    EXPECT_EQ(picture.Width(), 19);
    EXPECT_EQ(picture.Height(), 25);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 5; ++j)
        EXPECT_EQ(picture.Pixel(3 + 3 * j, 3 + 3 * i), (rows[i] >> (4 - j)) & 1 ? clWhite : clMaroon)
            << c << " row " << i << " column " << j;
    EXPECT_EQ(picture.Pixel(18, 24), clBlack);  // background right of the dots
  };
  const uint8_t one[7] = {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
  const uint8_t seven[7] = {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
  const uint8_t blank[7] = {};
  check('1', one);
  check('7', seven);
  check(static_cast<char>(200), blank);  // outside the tables: nothing lit
  check(static_cast<char>(0x80), blank);

  // The style and the size recompute the geometry, the size at the next paint.
  const int computed = d->GeometryCount();
  d->SetDigitStyle(ds7Seg);
  EXPECT_EQ(d->GeometryCount(), computed + 1);
  d->SetBounds(0, 0, 120, 200);
  d->SetSegWidth(15);
  d->SetMargin(10);
  d->SetDigit('8');
  TBitmap picture;
  ASSERT_TRUE(d->Render(picture));
  // 7 segments of 120 x 200, margin 10, width 15: the middle bar's centre
  // (M + k + L / 2, v) and the upper left bar's centre are lit; '-' shows
  // only the middle bar.
  EXPECT_EQ(picture.Pixel(60, 100), clWhite);
  EXPECT_EQ(picture.Pixel(17, 50), clWhite);
  d->SetDigit('-');
  ASSERT_TRUE(d->Render(picture));
  EXPECT_EQ(picture.Pixel(60, 100), clWhite);
  EXPECT_EQ(picture.Pixel(17, 50), clMaroon);
  Free(d);
}

// ---- the document ----------------------------------------------------------------------------

// A working file of numbered SP blocks, shown as a loaded document.
void LoadBlocks(int count) {
  auto* f = form();
  WriteBytes(WorkFile(), Blocks(0, count));
  f->Doc.CurMode = pellori::ModeSP;
  f->OpenDialog->FileName = L"C:\\memo\\test.dvf";
  f->RefreshOpenedDocument(true);
}

void MoveBarToBlock(int block) {
  auto* f = form();
  f->TrackBar->SetPosition(f->GetTrackPosFromTCount(block));
  f->TrackBarChange(f->TrackBar);
}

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
  ASSERT_TRUE(f->CompleteInsertion());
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
  ASSERT_TRUE(f->CompleteInsertion());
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

// ---- recording and playback over the real wave devices ------------------------------------------

void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

// Pause/Stop, then the device's last buffers until the program is idle.
void StopAndSettle() {
  auto* f = form();
  if (f->PlayState != psIdle) f->StopClick(f);
  for (int i = 0; i < 200 && f->PlayState != psIdle; ++i) Pump(10);
  Pump(100);
}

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

// ---- the voice effect dialog ------------------------------------------------------------------

// What the user does in the next modal dialog, run from a timer inside its loop.
std::function<void()> inDialog;
void CALLBACK RunInDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (inDialog) inDialog();
}
void WithDialog(std::function<void()> steps) {
  inDialog = std::move(steps);
  SetTimer(nullptr, 0, 50, RunInDialog);
}

// The radio button of one effect, clicked as the user clicks it.
void ClickEffect(int index) {
  std::vector<HWND> buttons;
  EnumChildWindows(
      VOPDlg->RGEffMode->Handle(),
      [](HWND w, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&buttons));
  ASSERT_GT(buttons.size(), static_cast<size_t>(index));
  SendMessageW(buttons[index], BM_CLICK, 0, 0);
}
void Press(TButton* b) { SendMessageW(b->Handle(), BM_CLICK, 0, 0); }

TEST(PelloriEffects, OkMarksOnlyASelfPlayingDocumentAndCancelRestores) {
  auto* f = form();
  struct Case {
    const wchar_t* name;
    bool touch;
    bool ok;
    bool modified;  // afterwards
    int effect;
  };
  const Case cases[] = {
      {L"", true, true, false, 5},                     // a new document stores no effect
      {L"C:\\memo\\a.dvf", true, true, false, 9},      // nor does a voice file
      {L"C:\\memo\\a.EXE", true, true, true, 14},      // a self-playing file does
      {L"C:\\memo\\a.exe", false, true, false, 80},    // OK untouched changes nothing
      {L"C:\\memo\\a.exe", true, false, false, 80},    // Cancel restores
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name, c.name + wcslen(c.name))));
    VOPDlg->SetEffect(0, 80);
    f->Doc.Modified = false;
    f->OpenDialog->FileName = c.name;
    WithDialog([&] {
      EXPECT_EQ(VOPDlg->Caption(), L"목소리 효과");
      if (c.touch) {
        ClickEffect(c.effect == 80 ? 12 : c.effect);
        VOPDlg->SLEffLevel->SetPosition(20);
        VOPDlg->SLEffLevel->OnChange(VOPDlg->SLEffLevel);
      }
      Press(c.ok ? VOPDlg->OKBtn : VOPDlg->CancelBtn);
    });
    f->VoiceClick(f);
    EXPECT_EQ(f->Doc.Modified, c.modified);
    if (c.ok && c.touch) {
      EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), c.effect);
      EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 20);
    } else {
      EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 0);
      EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 80);
    }
  }
  VOPDlg->SetEffect(40, 300);  // limited to the controls' ranges
  EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 16);
  EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 127);
  VOPDlg->SetEffect(0, 80);
  f->OpenDialog->FileName.clear();
  f->Doc.Modified = false;
}

// ---- hot keys ---------------------------------------------------------------------------------

TEST(PelloriHotKeys, ComponentRules) {
  auto* f = form();
  try {
    TAMHotKeys second(f);
    ADD_FAILURE() << "a second component was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"No more than one HotKeys component on a form");
  }
  TComponent plain(nullptr);
  try {
    TAMHotKeys orphan(&plain);
    ADD_FAILURE() << "a component without a form was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"The owner of HotKeys must be a form");
  }

  // The program's four items: Ctrl+Shift+F2 to F5, held by this window.
  const wchar_t* names[] = {L"ShiftControl_F2", L"ShiftControl_F3", L"ShiftControl_F4", L"ShiftControl_F5"};
  ASSERT_EQ(f->MHotKeys->HotKeys().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    THotKeyItem* item = f->MHotKeys->HotKeys().Items(i);
    EXPECT_EQ(item->GetDisplayName(), names[i]);
    EXPECT_TRUE(item->Enabled());
    EXPECT_TRUE(item->Registered());
  }
  // Another window cannot take a combination the program holds.
  TForm other(nullptr, L"TOtherForm");
  EXPECT_FALSE(RegisterHotKey(other.Handle(), 77, MOD_CONTROL | MOD_SHIFT, VK_F2));

  // An item's key first, then its modifiers; no key clears both.
  THotKeys keys(f->MHotKeys);
  THotKeyItem* item = keys.Add();
  EXPECT_EQ(item->GetDisplayName(), L"None");
  item->SetModifiers(modAlt);
  EXPECT_EQ(item->Modifiers(), 0);
  const std::pair<TVirtKey, const wchar_t*> table[] = {
      {vkA, L"Alt_A"}, {vk7, L"Alt_7"}, {vkNumpad3, L"Alt_Numpad3"}, {vkF24, L"Alt_F24"},
      {vkApps, L"Alt_Apps"}, {vkDivide, L"Alt_Divide"}, {vkSnapshot, L"Alt_Snapshot"}};
  for (const auto& [key, name] : table) {
    item->SetVirtKey(key);
    item->SetModifiers(modAlt);
    EXPECT_EQ(item->GetDisplayName(), name);
  }
  EXPECT_EQ(VirtKeyCode(vkSelect), 0x29u);
  EXPECT_EQ(VirtKeyCode(vkF24), 0x87u);
  EXPECT_EQ(VirtKeyCode(vkApps), 0x5Du);
  item->SetVirtKey(vkNone);
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(item->Modifiers(), 0);
}

TEST(PelloriHotKeys, ActOnlyWhenTheirButtonIsEnabled) {
  auto* f = form();
  LoadBlocks(4);
  MoveBarToBlock(3);
  ASSERT_TRUE(f->SBStop->Enabled());
  SendMessageW(f->Handle(), WM_HOTKEY, 3, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_F5));  // Pause/Stop: rewinds
  EXPECT_EQ(f->TrackBar->Position(), 0);
  SendMessageW(f->Handle(), WM_HOTKEY, 2, 0);  // forward
  EXPECT_GT(f->TrackBar->Position(), 0);
  SendMessageW(f->Handle(), WM_HOTKEY, 1, 0);  // back
  EXPECT_EQ(f->TrackBar->Position(), 0);
  f->SBFF->SetEnabled(false);
  SendMessageW(f->Handle(), WM_HOTKEY, 2, 0);
  EXPECT_EQ(f->TrackBar->Position(), 0);
  f->SBFF->SetEnabled(true);
  SendMessageW(f->Handle(), WM_HOTKEY, 99, 0);  // no item of ours
  EXPECT_EQ(f->PlayState, psIdle);
  // Always on top keeps the keys.
  f->MTopClick(f);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(f->MHotKeys->HotKeys().Items(i)->Registered());
  f->MTopClick(f);
}

// ---- the hand-over ---------------------------------------------------------------------------

LRESULT SendHandOver(const void* data, DWORD cb, bool withStruct = true) {
  COPYDATASTRUCT cds{0, cb, const_cast<void*>(data)};
  return SendMessageW(form()->Handle(), WM_COPYDATA, 0, withStruct ? reinterpret_cast<LPARAM>(&cds) : 0);
}

TEST(PelloriHandOver, HostilePayloadsChangeNothing) {
  auto* f = form();
  LoadBlocks(2);
  const std::wstring folder = ExeFolder() + L"pellori-handover";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring good = folder + L"\\편지.dvf";  // "letter", representable in code page 949
  const std::string voice = Blocks(0, 3, 0x5A);     // SP blocks: no mode tag
  WriteBytes(good, voice);
  const std::wstring bad = folder + L"\\bad.dvf";
  WriteBytes(bad, std::string(100, 'x'));
  const std::string goodAnsi = WideToAnsi(good) + '\0';

  const std::string noZero = WideToAnsi(good);
  const std::string missing = WideToAnsi(folder + L"\\none.dvf") + '\0';
  struct {
    const char* what;
    const void* data;
    DWORD cb;
    bool withStruct;
  } hostile[] = {
      {"no structure", nullptr, 0, false},
      {"no data", nullptr, 40, true},
      {"no bytes", goodAnsi.data(), 0, true},
      {"no terminating zero inside cbData", noZero.data(), static_cast<DWORD>(noZero.size()), true},
      {"cut short", goodAnsi.data(), 5, true},
      {"an empty path", "\0", 1, true},
      {"a file that does not exist", missing.data(), static_cast<DWORD>(missing.size()), true},
  };
  for (const auto& h : hostile) {
    boxes->Boxes.clear();
    EXPECT_EQ(SendHandOver(h.data, h.cb, h.withStruct), 1) << h.what;
    EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]") << h.what;
    EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 2)) << h.what;
    EXPECT_TRUE(boxes->Boxes.empty()) << h.what;
  }

  // A file that is no voice file: the format error, the document stays.
  const std::string badAnsi = WideToAnsi(bad) + '\0';
  boxes->Boxes.clear();
  SendHandOver(badAnsi.data(), static_cast<DWORD>(badAnsi.size()));
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)");
  EXPECT_EQ(boxes->Boxes[0].Caption, L"열기");
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 2));

  // While recording the hand-over is ignored.
  f->PlayState = psRecording;
  SendHandOver(goodAnsi.data(), static_cast<DWORD>(goodAnsi.size()));
  f->PlayState = psIdle;
  EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]");

  // Changes not saved and the question cancelled: the document is kept.
  f->Doc.Modified = true;
  boxes->Boxes.clear();
  boxes->Answers = {IDCANCEL};
  SendHandOver(goodAnsi.data(), static_cast<DWORD>(goodAnsi.size()));
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"변경된 파일을 저장하시겠습니까?");
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 2));
  EXPECT_TRUE(f->Doc.Modified);

  // Answered No: the file is loaded into the working file.
  boxes->Answers = {IDNO};
  EXPECT_EQ(SendHandOver(goodAnsi.data(), static_cast<DWORD>(goodAnsi.size())), 1);
  EXPECT_EQ(f->Caption(), L"Quillon [편지.dvf]");
  EXPECT_EQ(f->OpenDialog->FileName, good);
  EXPECT_EQ(ReadBytes(WorkFile()), voice);
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_EQ(f->Doc.CurMode, pellori::ModeSP);
  EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"SP");
  EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 2KB");
  StopAndSettle();  // the loaded file plays

  DeleteFileW(good.c_str());
  DeleteFileW(bad.c_str());
  RemoveDirectoryW(folder.c_str());
}

// The real program started beside these forms finds them by the titles the
// application takes while playing and recording, and hands its file over
// only when no recording runs.
TEST(PelloriHandOver, SecondProgramFindsThePlayingOrRecordingCopy) {
  auto* f = form();
  LoadBlocks(2);
  const std::wstring folder = ExeFolder() + L"pellori-second";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string voice = Blocks(0, 2, 0x5A);
  WriteBytes(folder + L"\\녹음.dvf", voice);
  struct {
    const wchar_t* title;
    TPlayState state;
    bool loads;
  } cases[] = {{L"녹음: Quillon", psRecording, false}, {L"재생: Quillon", psIdle, true}};
  for (const auto& c : cases) {
    Application->SetTitle(c.title);
    f->PlayState = c.state;
    real_boxes::RealProgram second(ExeFolder() + L"Pellori.exe", L"\"" + folder + L"\\녹음.dvf\"", folder);
    ASSERT_TRUE(second.Started());
    // The second copy sends and waits: keep answering messages until it ends.
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      Application->ProcessMessages();
      ended = second.Ended(10);
    }
    EXPECT_TRUE(ended) << c.title;
    if (c.state == psRecording) f->PlayState = psIdle;  // the recording was only pretended
    StopAndSettle();  // a loaded file plays: its device is closed again
    if (c.loads) {
      EXPECT_EQ(f->Caption(), L"Quillon [녹음.dvf]") << c.title;
      EXPECT_EQ(ReadBytes(WorkFile()), voice) << c.title;
    } else {
      EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]") << c.title;
      EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 2)) << c.title;
    }
  }
  Application->SetTitle(L"Quillon");
  DeleteFileW((folder + L"\\녹음.dvf").c_str());
  RemoveDirectoryW(folder.c_str());
}

#include "forms_files.inc"

// ---- closing (last: it writes the settings and removes the working files) ----------------------

TEST(PelloriZClose, CancelKeepsTheWindowThenTheSettingsAreWritten) {
  auto* f = form();
  LoadBlocks(2);
  WriteBytes(f->Doc.ScratchFileName().wstring(), "scratch");
  f->Doc.Modified = true;
  boxes->Answers = {IDCANCEL};
  EXPECT_FALSE(f->CloseQuery());
  EXPECT_TRUE(pellori::FileExists(WorkFile()));

  f->SetBounds(33, 44, f->Width(), f->Height());
  boxes->Answers = {IDNO};
  EXPECT_TRUE(f->CloseQuery());
  EXPECT_FALSE(pellori::FileExists(WorkFile()));
  EXPECT_FALSE(pellori::FileExists(f->Doc.ScratchFileName()));
  const std::wstring ini = ExeFolder() + L"PELLORI.INI";
  TIniFile settings(ini);
  EXPECT_EQ(settings.ReadInteger(L"Main", L"MainLeft", -1), 33);
  EXPECT_EQ(settings.ReadInteger(L"Main", L"MainTop", -1), 44);
  EXPECT_TRUE(settings.ReadBool(L"Main", L"StayOnTop", false));

  // For the reader on the Linux side.
  const std::wstring out = ExeFolder() + L"pellori-settings";
  CreateDirectoryW(out.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(ini.c_str(), (out + L"\\PELLORI.INI").c_str(), FALSE));
  WriteBytes(out + L"\\expected.txt", "MainLeft=33\nMainTop=44\nStayOnTop=1\nMailProg=1\nMailRun=1\n");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Program);
  return RUN_ALL_TESTS();
}
