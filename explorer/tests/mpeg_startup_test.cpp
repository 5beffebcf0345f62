// The real program in a folder of its own, without a usable Ambrel32: it
// shows the decoder binding's box, then the error that ends the start-up,
// and ends. Both boxes are found and answered from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

struct Box {
  DWORD pid;
  HWND found = nullptr;
};

// A message box of the process: a dialog of class #32770.
HWND FindBox(DWORD pid) {
  Box b{pid};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* b = reinterpret_cast<Box*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[32];
        if (owner == b->pid && IsWindowVisible(w) && GetClassNameW(w, cls, 32) && wcscmp(cls, L"#32770") == 0) {
          b->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&b));
  return b.found;
}

// Starts Dovrel from a copy of the program folder holding `library` as its
// AMBREL32.DLL (none for an empty name), answers every box with OK and
// answers their texts once the program has ended.
std::vector<std::wstring> RunWithout(const std::wstring& folder, const std::wstring& library) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"dovrel-mpeg-" + folder + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  for (const wchar_t* f :
       {L"Dovrel.exe", L"Ostrel.dll", L"Vosker6.dll", L"Orsundec.dll", L"Orsunenc.dll", L"Parvex.dll"})
    CopyFileW((ExeFolder() + f).c_str(), (dir + f).c_str(), FALSE);
  DeleteFileW((dir + L"AMBREL32.DLL").c_str());
  if (!library.empty()) CopyFileW((ExeFolder() + library).c_str(), (dir + L"AMBREL32.DLL").c_str(), FALSE);

  std::wstring command = L"\"" + dir + L"Dovrel.exe\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<std::wstring> texts;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) {
    ADD_FAILURE() << "Dovrel.exe did not start";
    return texts;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < end) {
    HWND box = FindBox(pi.dwProcessId);
    if (!box) continue;
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);  // the box's message
    texts.push_back(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    while (IsWindow(box) && std::chrono::steady_clock::now() < end) Sleep(50);
  }
  DWORD state = WaitForSingleObject(pi.hProcess, 0);
  if (state != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  EXPECT_EQ(state, DWORD(WAIT_OBJECT_0)) << "the program should end by itself";
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return texts;
}

TEST(DovrelStartup, WithoutAUsableDecoderLibraryTheProgramEnds) {
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
  struct Case {
    const wchar_t* folder;
    const wchar_t* library;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {L"none", L"", {L"Unable to load AMBREL32.DLL", L"Unable to load AMBREL32.DLL."}},
      {L"v15", L"stub_ambrel_v15.dll", {L"Invalid Mpeg Decoder DLL version", L"Unable to load AMBREL32.DLL."}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> texts = RunWithout(c.folder, c.library);
    EXPECT_EQ(texts, c.boxes) << "folder " << c.folder;
  }
}

}  // namespace
