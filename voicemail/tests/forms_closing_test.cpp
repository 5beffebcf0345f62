// Closing, last of all the forms' tests: Cancel keeps the window, then a
// close during a hand-over writes the settings and removes the working
// files, and nothing of the document is written afterwards.
#include "FormsFixture.h"

#include "vcl/inifiles.h"

using namespace formsfixture;

namespace {

TEST(PelloriZClose, CancelKeepsTheWindowThenTheSettingsAreWritten) {
  auto* f = form();
  LoadBlocks(2);
  WriteBytes(f->Doc.ScratchFileName().wstring(), "scratch");
  f->Doc.Modified = true;
  boxes->Answers = {IDCANCEL};
  EXPECT_FALSE(f->CloseQuery());
  EXPECT_TRUE(pellori::FileExists(WorkFile()));

  // The close comes while a second start hands over its file, in the
  // hand-over's wait for the device's last messages: the window closes
  // after its one question, and nothing is opened, asked or played in the
  // removed document's place afterwards.
  f->SetBounds(33, 44, f->Width(), f->Height());
  const std::wstring handed = ExeFolder() + L"pellori-closing-handover.dvf";
  WriteBytes(handed, Blocks(0, 3, 0x5A));
  const std::string ansi = WideToAnsi(handed) + '\0';
  COPYDATASTRUCT cds{0, static_cast<DWORD>(ansi.size()), const_cast<char*>(ansi.data())};
  boxes->Boxes.clear();
  boxes->Answers = {IDNO, IDNO};
  PostMessageW(f->Handle(), WM_CLOSE, 0, 0);  // taken by the first message loop that runs
  EXPECT_EQ(SendMessageW(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
  EXPECT_TRUE(Application->Terminated()) << "the close was not acted on";
  ASSERT_EQ(boxes->Boxes.size(), 1u) << testing::PrintToString(boxes->Boxes.empty() ? L"" : boxes->Boxes[1].Text);
  EXPECT_EQ(boxes->Boxes[0].Text, L"변경된 파일을 저장하시겠습니까?");
  EXPECT_EQ(f->PlayState, psIdle);
  EXPECT_EQ(f->Caption(), L"Quillon [test.dvf]");
  EXPECT_FALSE(pellori::FileExists(WorkFile()));
  EXPECT_FALSE(pellori::FileExists(f->Doc.ScratchFileName()));
  DeleteFileW(handed.c_str());

  // Its files removed, the document is never written: not by a save that
  // a command still had to make, to either file type.
  const std::wstring kept = ExeFolder() + L"pellori-closed";
  CreateDirectoryW(kept.c_str(), nullptr);
  for (const wchar_t* name : {L"\\memo.dvf", L"\\memo.exe"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    WriteBytes(kept + name, Blocks(0, 25));
    boxes->Boxes.clear();
    f->OpenDialog->FileName = kept + name;
    f->SaveClick(f);
    EXPECT_EQ(ReadBytes(kept + name), Blocks(0, 25));
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text,
              L"작업 파일의 녹음이 온전하지 않아 저장하지 않았습니다!\r(작업 파일이 지워졌거나 잘렸습니다.)");
    DeleteFileW((kept + name).c_str());
  }
  RemoveDirectoryW(kept.c_str());
  EXPECT_FALSE(pellori::FileExists(WorkFile()));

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
