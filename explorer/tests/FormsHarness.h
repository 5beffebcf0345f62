// Helpers of the tests that run the explorer's forms in their own process:
// files on the PC side and a message loop that runs until a condition holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "About.h"
#include "ConvertDlg.h"
#include "FormatDlg.h"
#include "Progress.h"
#include "Screenshot.h"
#include "TagEditor.h"
#include "main.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

namespace formsharness {

inline std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline void WriteFileBytes(const std::wstring& path, size_t bytes, char fill = 'x') {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << std::string(bytes, fill);
}

inline std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The simulated player: its six folders, empty, in a folder of that name
// beside the test.
inline void UseEmptyPlayer(const std::wstring& name) {
  const std::wstring playerDir = ExeFolder() + name;
  RemoveTree(playerDir);
  CreateDirectoryW(playerDir.c_str(), nullptr);
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"})
    CreateDirectoryW((playerDir + L"\\" + f).c_str(), nullptr);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", playerDir.c_str());
}

// Runs the message loop until `done` holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}


// Makes the explorer's forms the way the program does, with every box
// answered and recorded by the returned responder, and shows the main window.
inline TRecordingResponder* StartExplorer() {
  auto* boxes = new TRecordingResponder;
  SetDialogResponder(boxes);
  Application->SetTitle(L"Ravelin");
  Application->Initialize();
  Application->CreateForm(MainForm);
  Application->CreateForm(ProgDlg);
  Application->CreateForm(AboutBox);
  Application->CreateForm(FormatDlg);
  Application->CreateForm(WavDlg);
  Application->CreateForm(XmrDlg);
  Application->CreateForm(TAGInfoEditor);
  MainForm->Show();
  return boxes;
}

}  // namespace formsharness
