// Helpers of the tests that run the explorer's forms in their own process:
// files on the PC side, the simulated player's folder, a message loop that
// runs until a condition holds, the forms made as the program makes them,
// and a fixture that reads the boxes a test brought up.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AboutBox.h"
#include "convert/ConversionDialogs.h"
#include "device/FormatDialog.h"
#include "device/ProgressDialog.h"
#include "MainForm.h"
#include "Screenshot.h"
#include "StartUp.h"
#include "tags/TagEditor.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/tests/real_boxes.h"

namespace formsharness {

using real_boxes::ExeFolder;

inline void WriteFileBytes(const std::wstring& path, size_t bytes, char fill = 'x') {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << std::string(bytes, fill);
}

inline std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using real_boxes::NewTempFolder;
using real_boxes::RemoveTree;

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The simulated player in the folder `dir`, as it is; its path.
inline std::wstring UsePlayer(const std::wstring& dir) {
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", dir.c_str());
  return dir;
}

// The simulated player in the folder `dir`, with its six folders; its path.
inline std::wstring UsePlayerWithFolders(const std::wstring& dir) {
  CreateDirectoryW(dir.c_str(), nullptr);
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"}) CreateDirectoryW((dir + L"\\" + f).c_str(), nullptr);
  return UsePlayer(dir);
}

// The simulated player: its six folders, empty, in a folder of that name
// beside the test; its path.
inline std::wstring UseEmptyPlayer(const std::wstring& name) {
  RemoveTree(ExeFolder() + name);
  return UsePlayerWithFolders(ExeFolder() + name);
}

// An empty PC folder of that name beside the test, made afresh; its path
// with a trailing backslash.
inline std::wstring EmptyPcFolder(const std::wstring& name) {
  const std::wstring dir = ExeFolder() + name;
  RemoveTree(dir);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\";
}

// The program's settings file beside the test, removed: the forms start
// with their defaults and leave nothing for the next test program.
inline void RemoveSettings() { DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str()); }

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
  CreateExplorerForms();
  MainForm->Show();
  return boxes;
}

// The forms made without settings over the player in use, once the device
// pane reports the player ready.
inline TRecordingResponder* StartExplorerOnPlayer() {
  RemoveSettings();
  TRecordingResponder* boxes = StartExplorer();
  PumpUntil([] { return MainForm->StaticText2->Caption() == L"DVR動作中"; }, 5000);
  return boxes;
}

// A test of the forms that reads the boxes it brought up: each test starts
// with no answers queued and OK for every box; NewBoxes are those shown
// since then, or since the test's last MarkBoxes.
class FormsTest : public ::testing::Test {
 protected:
  // From the fixture's SetUp, with the program's responder.
  void ResetBoxes(TRecordingResponder* boxes) {
    boxes_ = boxes;
    boxes->Answers.clear();
    boxes->DefaultAnswer = IDOK;
    MarkBoxes();
  }
  void MarkBoxes() { before_ = boxes_->Boxes.size(); }
  std::vector<TRecordingResponder::Box> NewBoxes() const { return {boxes_->Boxes.begin() + before_, boxes_->Boxes.end()}; }

 private:
  TRecordingResponder* boxes_ = nullptr;
  size_t before_ = 0;
};

}  // namespace formsharness
