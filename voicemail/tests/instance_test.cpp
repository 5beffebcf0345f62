// The real program, started twice. The first start without settings asks
// for the mail program in its real dialog, answered from outside; a second
// start with a relative file name hands the file's full path to the first
// copy and ends, also for a name the code page cannot spell beside the file
// of its nearest spelling; hostile hand-over messages from another process
// change nothing; closing writes the settings and removes the working
// files, and closes all the same when the settings cannot be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "vcl/tests/real_boxes.h"

namespace {

using namespace real_boxes;

int IniInt(const std::wstring& key) {
  return static_cast<int>(GetPrivateProfileIntW(L"Main", key.c_str(), -99, (ExeFolder() + L"PELLORI.INI").c_str()));
}

HWND VisibleWindow(const wchar_t* cls) {
  HWND found = nullptr;
  VisibleWindows(cls, &found);
  return found;
}

// The test's files and settings, and working files a killed copy left, go
// in every outcome (after the copies of the program, declared later).
struct Leftovers {
  std::wstring folder;
  ~Leftovers() {
    for (const wchar_t* f : {L"\\편지.dvf", L"\\café.dvf", L"\\cafe.dvf"}) DeleteFileW((folder + f).c_str());
    RemoveDirectoryW(folder.c_str());
    DeleteFileW((ExeFolder() + L"PELLORI.INI").c_str());
    for (const wchar_t* f : {L"vdata1.tmp", L"rec1.tmp"}) DeleteFileW((ExeFolder() + L"DATA\\" + f).c_str());
  }
};

TEST(PelloriProgram, SecondStartHandsOverItsFileByFullPath) {
  const std::wstring exe = ExeFolder();
  const std::wstring ini = exe + L"PELLORI.INI";
  const std::wstring data = exe + L"DATA\\";
  DeleteFileW(ini.c_str());
  for (const wchar_t* f : {L"vdata1.tmp", L"rec1.tmp"}) DeleteFileW((data + f).c_str());
  ASSERT_EQ(FindWindowW(L"TApplication", L"Quillon"), nullptr) << "a copy is already running";

  // A voice file in another folder, named relatively to the second copy's folder.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  Leftovers leftovers{std::wstring(temp) + L"pellori-e2e-" + std::to_wstring(GetCurrentProcessId())};
  const std::wstring& folder = leftovers.folder;
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string voice(3 * 512, '\x5A');  // three SP blocks
  PutFile(folder + L"\\편지.dvf", voice);

  // First start, no settings yet: the mail program dialog asks first.
  RealProgram first(exe + L"Pellori.exe", L"", exe);
  ASSERT_TRUE(first.Started());
  HWND mail = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (mail = VisibleWindow(L"TMailDlg")) != nullptr; }, 30000));
  EXPECT_EQ(WindowText(mail), L"메일 프로그램 선택");
  HWND internetMail = ChildWithText(mail, L"인터넷 메일");
  HWND run = ChildWithText(mail, L"음성편지 보낼 때 메일 프로그램 수행(&R)");
  HWND ok = ChildWithText(mail, L"확인");
  ASSERT_TRUE(internetMail && run && ok);
  SendMessageW(internetMail, BM_CLICK, 0, 0);
  SendMessageW(run, BM_CLICK, 0, 0);
  PostMessageW(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return IniInt(L"MailProg") == 1; }, 20000));
  EXPECT_EQ(IniInt(L"MailRun"), 1);

  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = VisibleWindow(L"TKM5531Form")) != nullptr; }, 20000));
  EXPECT_EQ(WindowText(main), L"Quillon [새파일]");
  ASSERT_NE(FindWindowW(L"TApplication", L"Quillon"), nullptr);
  EXPECT_TRUE(FileExists(data + L"vdata1.tmp"));

  // The second copy hands its file over and ends; the first loads and plays it.
  {
    RealProgram second(exe + L"Pellori.exe", L"편지.dvf", folder);
    ASSERT_TRUE(second.Ended(30000));
    EXPECT_EQ(second.ExitCode(), 0u);
  }
  std::wstring title;  // the reading judged is the one reported
  EXPECT_TRUE(WaitFor([&] { return (title = WindowText(main)) == L"Quillon [편지.dvf]"; }, 20000)) << title.size();
  EXPECT_EQ(FileBytes(data + L"vdata1.tmp"), voice);
  EXPECT_EQ(VisibleWindows(L"TKM5531Form"), 1);
  // The three blocks play to their end (about two seconds; slower under
  // load), without a box; then the application's title is "Quillon" again.
  ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"TApplication", L"Quillon") != nullptr; }, 60000))
      << "still playing";
  EXPECT_EQ(FindBox(L"", first.Pid()), nullptr);

  // "café.dvf" has no spelling in code page 949; its nearest, "cafe.dvf",
  // is another recording. The hand-over goes by the short path, and the
  // first copy opens, under its long name, the file that was named.
  const std::string cafe(4 * 512, '\x5A'), decoy(2 * 512, '\x5A');
  PutFile(folder + L"\\café.dvf", cafe);
  PutFile(folder + L"\\cafe.dvf", decoy);
  {
    RealProgram second(exe + L"Pellori.exe", L"café.dvf", folder);
    ASSERT_TRUE(second.Ended(30000));
  }
  EXPECT_TRUE(WaitFor([&] { return (title = WindowText(main)) == L"Quillon [café.dvf]"; }, 20000)) << title.size();
  EXPECT_EQ(FileBytes(data + L"vdata1.tmp").size(), cafe.size());
  ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"TApplication", L"Quillon") != nullptr; }, 60000))
      << "still playing";
  EXPECT_EQ(FindBox(L"", first.Pid()), nullptr);

  // A second start naming a file that does not exist only brings the first forward.
  {
    RealProgram third(exe + L"Pellori.exe", L"none.dvf", folder);
    ASSERT_TRUE(third.Ended(30000));
  }
  EXPECT_EQ(WindowText(main), L"Quillon [café.dvf]");
  ASSERT_NE(FindWindowW(L"TApplication", L"Quillon"), nullptr) << "nothing plays";

  // Minimized, the running copy is shown again by the next start.
  HWND app = FindWindowW(L"TApplication", L"Quillon");
  // Other programs on the same desktop (the tests beside this one) can take
  // the activation back while the command travels: the user would click
  // again, and so does the test, a few times at most.
  const auto minimized = [&] { return IsIconic(app) && !IsWindowVisible(main); };
  for (int attempt = 0; attempt < 3 && !minimized(); ++attempt) {
    PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    WaitFor(minimized, 10000);
  }
  ASSERT_TRUE(minimized()) << "iconic " << IsIconic(app) << ", form visible " << IsWindowVisible(main);
  {
    RealProgram fourth(exe + L"Pellori.exe", L"", folder);
    ASSERT_TRUE(fourth.Ended(30000));
  }
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(main); }, 20000));

  // Hostile hand-overs from another process: answered, ignored, no crash.
  const std::string noZero = "C:\\windows\\win.ini";
  struct {
    const void* data;
    DWORD cb;
  } hostile[] = {{noZero.data(), static_cast<DWORD>(noZero.size())}, {nullptr, 64}, {noZero.data(), 0}};
  for (const auto& h : hostile) {
    COPYDATASTRUCT cds{0, h.cb, const_cast<void*>(h.data)};
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000,
                                    &result));
    EXPECT_EQ(result, 1u);
  }
  EXPECT_FALSE(first.Ended());
  EXPECT_EQ(WindowText(main), L"Quillon [café.dvf]");
  EXPECT_EQ(FileBytes(data + L"vdata1.tmp"), cafe);

  // Closing: no question (nothing changed), settings written, working files gone.
  MoveWindow(main, 40, 30, 278, 252, TRUE);
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(first.Ended(30000)) << "box: " << testing::PrintToString(BoxText(FindBox(L"", first.Pid())));
  EXPECT_FALSE(FileExists(data + L"vdata1.tmp"));
  EXPECT_FALSE(FileExists(data + L"rec1.tmp"));
  EXPECT_EQ(IniInt(L"MainLeft"), 40);
  EXPECT_EQ(IniInt(L"MainTop"), 30);
  EXPECT_EQ(IniInt(L"StayOnTop"), 0);
  EXPECT_EQ(IniInt(L"MailProg"), 1);
}

// What the program needs beside it to start.
const wchar_t* const kProgramFiles[] = {L"Pellori.exe", L"Vosker6.dll", L"Orsundec.dll", L"Orsunenc.dll", L"Cadrin6.dll",
                                        L"Trevane.dll"};

// Closing never fails for the settings: a PELLORI.INI that cannot be
// written (a folder in its place: wine lets its root user write read-only
// files) is told once and given up; in a program folder the code page
// cannot spell, the settings reach the file by its short path. Either way
// the program ends and its working files go.
TEST(PelloriProgram, ClosesWhateverBecomesOfItsSettings) {
  ASSERT_EQ(FindWindowW(L"TApplication", L"Quillon"), nullptr) << "a copy is already running";
  const std::wstring cafe = NewTempFolder(L"pellori-café-") + L"\\";
  for (const wchar_t* f : kProgramFiles)
    ASSERT_TRUE(CopyFileW((ExeFolder() + f).c_str(), (cafe + f).c_str(), FALSE)) << GetLastError();
  struct Row {
    const char* what;
    std::wstring folder;
    bool unwritable;
  } rows[] = {{"unwritable settings", ExeFolder(), true}, {"a folder code page 949 cannot spell", cafe, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::wstring ini = r.folder + L"PELLORI.INI";
    const std::wstring work = r.folder + L"DATA\\vdata1.tmp", scratch = r.folder + L"DATA\\rec1.tmp";
    for (const std::wstring& f : {ini, work, scratch}) DeleteFileW(f.c_str());
    RemoveDirectoryW(ini.c_str());  // left by a run that failed
    // Settings there already, so that no question for the mail program comes.
    if (r.unwritable) {
      ASSERT_TRUE(CreateDirectoryW(ini.c_str(), nullptr));
    } else {
      ASSERT_TRUE(PutFile(ini, "[Main]\r\nMailProg=1\r\n"));
    }

    RealProgram program(r.folder + L"Pellori.exe", L"", r.folder);
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TKM5531Form", &main, program.Pid()) == 1; }, 30000));
    ASSERT_TRUE(FileExists(work));
    RECT place;
    GetWindowRect(main, &place);
    MoveWindow(main, 40, 30, place.right - place.left, place.bottom - place.top, TRUE);
    PostMessageW(main, WM_CLOSE, 0, 0);
    if (r.unwritable) {
      HWND box = WaitForBox(L"Quillon", program.Pid(), 20000);
      ASSERT_NE(box, nullptr) << "not told";
      EXPECT_EQ(BoxText(box), L"설정을 저장하지 못했습니다.\r" + ini);
      ASSERT_TRUE(PressButton(box, IDOK));
    }
    ASSERT_TRUE(program.Ended(30000)) << "box: " << testing::PrintToString(BoxText(FindBox(L"", program.Pid())));
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_FALSE(FileExists(work));
    EXPECT_FALSE(FileExists(scratch));
    if (r.unwritable) {
      EXPECT_TRUE(RemoveDirectoryW(ini.c_str())) << "still empty";
    } else {
      EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"MainLeft", -99, ini.c_str()), 40);
      EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"MainTop", -99, ini.c_str()), 30);
      DeleteFileW(ini.c_str());
    }
  }
  RemoveTree(cafe);
}

}  // namespace
