// The hand-over message from a second start: hostile payloads change
// nothing, a file handed over during a command opens once the command has
// ended, a real second program finds the playing or recording copy by the
// application's title and hands its file over only when no recording runs.
#include "FormsFixture.h"

#include "Instance.h"

using namespace formsfixture;

namespace {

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

// A self-playing file handed over opens as Open opens it: its voice
// blocks, its mode and its effect, never the player in front of them as
// sound. A file without the player's header opens as a plain voice file,
// whatever its name.
TEST(PelloriHandOver, SelfPlayingFilesOpenAsThemselves) {
  auto* f = form();
  LoadBlocks(2);
  f->Doc.Modified = false;
  const std::wstring folder = ExeFolder() + L"pellori-handover-exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string hq = VoiceBlocks(pellori::ModeHQ, 3);
  const std::string sp = Blocks(0, 3, 0x5A);  // SP blocks: no mode tag
  struct Case {
    const wchar_t* name;
    std::string bytes;
    std::string work;
    int mode, effect, slider;
    const wchar_t* modeText;
  } cases[] = {
      {L"메모.exe", SelfPlaying(pellori::ModeHQ, 5, 40, hq), hq, pellori::ModeHQ, 5, 40, L"HQ"},
      {L"MEMO.EXE", SelfPlaying(pellori::ModeSP, 16, 127, sp), sp, pellori::ModeSP, 16, 127, L"SP"},
      {L"plain.exe", sp, sp, pellori::ModeSP, 0, 80, L"SP"},
      {L"plain.vox", hq, hq, pellori::ModeHQ, 0, 80, L"HQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    const std::wstring path = folder + L"\\" + c.name;
    WriteBytes(path, c.bytes);
    VOPDlg->SetEffect(3, 3);
    boxes->Boxes.clear();
    const std::string ansi = WideToAnsi(path) + '\0';
    COPYDATASTRUCT cds{0, static_cast<DWORD>(ansi.size()), const_cast<char*>(ansi.data())};
    EXPECT_EQ(SendMessageW(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    StopAndSettle();  // the loaded file plays
    EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(boxes->Boxes.empty() ? L"" : boxes->Boxes[0].Text);
    EXPECT_EQ(f->Caption(), L"Quillon [" + std::wstring(c.name) + L"]");
    EXPECT_EQ(ReadBytes(WorkFile()), c.work);
    EXPECT_EQ(f->Doc.CurMode, c.mode);
    EXPECT_EQ(f->StatusBar->Panels(2)->Text(), c.modeText);
    EXPECT_EQ(f->StatusBar->Panels(1)->Text(), L"파일 크기 2KB");
    EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), c.effect);
    EXPECT_EQ(VOPDlg->SLEffLevel->Position(), c.slider);
    DeleteFileW(path.c_str());
  }
  VOPDlg->SetEffect(0, 80);
  RemoveDirectoryW(folder.c_str());
}

// Messages until the main window's title is `want`, for up to five
// seconds; the title read last, which the test judges and shows.
std::wstring CaptionOnceItIs(const std::wstring& want) {
  std::wstring seen = form()->Caption();
  for (DWORD waited = 0; seen != want && waited < 5000; waited += 20) {
    Pump(20);
    seen = form()->Caption();
  }
  return seen;
}

// A file handed over while a command waits for its dialog never replaces
// the document under that command: the effect dialog goes as if cancelled,
// its command ends (and puts the effect back as a cancel does), and only
// then does the file open, with its own effect. One handed over during
// another hand-over's wait for the device opens in its place afterwards.
TEST(PelloriHandOver, AFileHandedOverDuringACommandOpensWhenItHasEnded) {
  auto* f = form();
  StopAndSettle();
  LoadBlocks(2);
  f->Doc.Modified = false;
  const std::wstring folder = ExeFolder() + L"pellori-handover-later";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string hq = VoiceBlocks(pellori::ModeHQ, 3), sp = Blocks(0, 1, 0x5A);
  const std::wstring memo = folder + L"\\메모.exe", first = folder + L"\\first.dvf", last = folder + L"\\last.dvf";
  WriteBytes(memo, SelfPlaying(pellori::ModeHQ, 5, 40, hq));
  WriteBytes(first, Blocks(0, 2, 0x5A));
  WriteBytes(last, sp);
  auto handOver = [&](const std::wstring& path) {
    const std::string ansi = WideToAnsi(path) + '\0';
    COPYDATASTRUCT cds{0, static_cast<DWORD>(ansi.size()), const_cast<char*>(ansi.data())};
    return SendMessageW(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  };
  boxes->Boxes.clear();

  VOPDlg->SetEffect(3, 27);
  std::wstring captionUnder;
  std::string workUnder;
  bool dialogUp = false;
  WithDialog([&] {
    dialogUp = VOPDlg->Visible();
    EXPECT_EQ(handOver(memo), 1);
    captionUnder = f->Caption();
    workUnder = ReadBytes(WorkFile());
  });
  f->VoiceClick(f);
  EXPECT_TRUE(dialogUp);
  EXPECT_FALSE(VOPDlg->Visible());
  EXPECT_EQ(captionUnder, L"Quillon [test.dvf]") << "the file opened under the effect dialog";
  EXPECT_TRUE(workUnder == Blocks(0, 2)) << "the working file holds " << workUnder.size() << " bytes";
  EXPECT_EQ(CaptionOnceItIs(L"Quillon [메모.exe]"), L"Quillon [메모.exe]");
  StopAndSettle();  // the file plays
  EXPECT_TRUE(ReadBytes(WorkFile()) == hq);
  EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 5);
  EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 40);
  EXPECT_FALSE(f->Doc.Modified);

  // A second file comes while the first waits for the device: the timer
  // of the next modal loop fires inside that wait's loop as well.
  WithDialog([&] {
    captionUnder = f->Caption();
    EXPECT_EQ(handOver(last), 1);
  });
  captionUnder.clear();
  EXPECT_EQ(handOver(first), 1);
  EXPECT_EQ(captionUnder, L"Quillon [메모.exe]") << "the wait did not let the second file through";
  EXPECT_EQ(CaptionOnceItIs(L"Quillon [last.dvf]"), L"Quillon [last.dvf]");
  StopAndSettle();
  EXPECT_TRUE(ReadBytes(WorkFile()) == sp);
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(boxes->Boxes[0].Text);

  VOPDlg->SetEffect(0, 80);
  for (const std::wstring& p : {memo, first, last}) DeleteFileW(p.c_str());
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

}  // namespace
