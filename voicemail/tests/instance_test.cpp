// The real program, started twice. The first start without settings asks
// for the mail program in its real dialog, answered from outside; a second
// start with a relative file name hands the file's full path to the first
// copy and ends; hostile hand-over messages from another process change
// nothing; closing writes the settings and removes the working files.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

PROCESS_INFORMATION Start(const std::wstring& args, const std::wstring& folder) {
  std::wstring command = L"\"" + ExeFolder() + L"Pellori.exe\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    ADD_FAILURE() << "Pellori.exe did not start: " << GetLastError();
  return pi;
}

HWND VisibleWindow(const wchar_t* cls, int* count = nullptr) {
  struct Find {
    const wchar_t* cls;
    HWND found = nullptr;
    int count = 0;
  } f{cls};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Find*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, f->cls) == 0 && IsWindowVisible(w)) {
          f->found = w;
          ++f->count;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  if (count) *count = f.count;
  return f.found;
}

HWND ChildWithText(HWND parent, const std::wstring& text) {
  struct Find {
    std::wstring text;
    HWND found = nullptr;
  } f{text};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Find*>(p);
        wchar_t buf[128];
        GetWindowTextW(w, buf, 128);
        if (f->text == buf) {
          f->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

std::wstring Text(HWND w) {
  wchar_t buf[256] = {};
  GetWindowTextW(w, buf, 256);
  return buf;
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int IniInt(const std::wstring& key) {
  return static_cast<int>(GetPrivateProfileIntW(L"Main", key.c_str(), -99, (ExeFolder() + L"PELLORI.INI").c_str()));
}

void Finish(PROCESS_INFORMATION& pi) {
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST(PelloriProgram, SecondStartHandsOverItsFileByFullPath) {
  const std::wstring exe = ExeFolder();
  const std::wstring ini = exe + L"PELLORI.INI";
  const std::wstring data = exe + L"DATA\\";
  DeleteFileW(ini.c_str());
  for (const wchar_t* f : {L"vdata1.tmp", L"rec1.tmp"}) DeleteFileW((data + f).c_str());
  ASSERT_EQ(FindWindowW(L"TApplication", L"Quillon"), nullptr) << "a copy is already running";

  // First start, no settings yet: the mail program dialog asks first.
  PROCESS_INFORMATION first = Start(L"", exe);
  HWND mail = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (mail = VisibleWindow(L"TMailDlg")) != nullptr; }, 30000));
  EXPECT_EQ(Text(mail), L"메일 프로그램 선택");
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
  EXPECT_EQ(Text(main), L"Quillon [새파일]");
  ASSERT_NE(FindWindowW(L"TApplication", L"Quillon"), nullptr);
  EXPECT_TRUE(Exists(data + L"vdata1.tmp"));

  // A voice file in another folder, named relatively to the second copy's folder.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"pellori-e2e-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string voice(3 * 512, '\x5A');  // three SP blocks
  {
    std::ofstream out((folder + L"\\편지.dvf").c_str(), std::ios::binary);
    out << voice;
  }
  PROCESS_INFORMATION second = Start(L"편지.dvf", folder);
  ASSERT_EQ(WaitForSingleObject(second.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(second.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(WaitFor([&] { return Text(main) == L"Quillon [편지.dvf]"; }, 20000)) << Text(main).size();
  EXPECT_EQ(ReadBytes(data + L"vdata1.tmp"), voice);
  int mains = 0;
  VisibleWindow(L"TKM5531Form", &mains);
  EXPECT_EQ(mains, 1);

  // A second start naming a file that does not exist only brings the first forward.
  PROCESS_INFORMATION third = Start(L"none.dvf", folder);
  ASSERT_EQ(WaitForSingleObject(third.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(Text(main), L"Quillon [편지.dvf]");

  // Minimized, the running copy is shown again by the next start.
  // The handed-over file plays first; then the title is "Quillon" again.
  ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"TApplication", L"Quillon") != nullptr; }, 20000));
  HWND app = FindWindowW(L"TApplication", L"Quillon");
  PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(main); }, 10000));
  PROCESS_INFORMATION fourth = Start(L"", folder);
  ASSERT_EQ(WaitForSingleObject(fourth.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(main); }, 10000));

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
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(Text(main), L"Quillon [편지.dvf]");
  EXPECT_EQ(ReadBytes(data + L"vdata1.tmp"), voice);

  // Closing: no question (nothing changed), settings written, working files gone.
  MoveWindow(main, 40, 30, 278, 252, TRUE);
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(first.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_FALSE(Exists(data + L"vdata1.tmp"));
  EXPECT_FALSE(Exists(data + L"rec1.tmp"));
  EXPECT_EQ(IniInt(L"MainLeft"), 40);
  EXPECT_EQ(IniInt(L"MainTop"), 30);
  EXPECT_EQ(IniInt(L"StayOnTop"), 0);
  EXPECT_EQ(IniInt(L"MailProg"), 1);

  DeleteFileW((folder + L"\\편지.dvf").c_str());
  RemoveDirectoryW(folder.c_str());
  DeleteFileW(ini.c_str());
  for (auto* pi : {&first, &second, &third, &fourth}) Finish(*pi);
}

}  // namespace
