// Closing, last of all the forms' tests: Cancel keeps the window, then the
// settings are written and the working files removed.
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

  f->SetBounds(33, 44, f->Width(), f->Height());
  boxes->Answers = {IDNO};
  EXPECT_TRUE(f->CloseQuery());
  EXPECT_FALSE(pellori::FileExists(WorkFile()));
  EXPECT_FALSE(pellori::FileExists(f->Doc.ScratchFileName()));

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
    EXPECT_EQ(boxes->Boxes.size(), 1u) << "one box says it was not saved";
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
