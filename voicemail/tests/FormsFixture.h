// What Pellori's forms tests share: the forms, made once in this process
// as the program makes them (forms_test.cpp), and their boxes answered
// through the layer's message-box seam; working files of numbered blocks;
// the clocks read as text; a message pump; a modal dialog driven from inside
// its loop; and the fixture of the file and mail commands, with a folder of
// its own and stored voice blocks.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Dialogs.h"
#include "Document.h"
#include "MainForm.h"
#include "voicecodec.h"
#include "vcl/dialogs.h"
#include "vcl/tests/real_boxes.h"

namespace formsfixture {

using pellori::kBlockBytes;

using real_boxes::ExeFolder;

inline std::string Blocks(int first, int count, int fill = -1) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(kBlockBytes, static_cast<char>(fill >= 0 ? fill : first + i));
  return s;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(pellori::fs::path(path), std::ios::binary);
  out << bytes;
}

inline std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(pellori::fs::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The seam that records the forms' boxes and answers them; set once the
// forms are made.
inline TRecordingResponder* boxes = nullptr;
inline TKM5531Form* form() { return KM5531Form; }
inline std::wstring WorkFile() { return form()->Doc.WorkFileName().wstring(); }

inline std::wstring Clock(TDisplay* d6, TDisplay* d5, TDisplay* d4, TDisplay* d3, TDisplay* d2, TDisplay* d1) {
  std::wstring s;
  for (TDisplay* d : {d6, d5, d4, d3, d2, d1}) s += static_cast<wchar_t>(d->Digit());
  return s.substr(0, 2) + L":" + s.substr(2, 2) + L":" + s.substr(4, 2);
}
inline std::wstring Elapsed() {
  auto* f = form();
  return Clock(f->dspT6, f->dspT5, f->dspT4, f->dspT3, f->dspT2, f->dspT1);
}
inline std::wstring Total() {
  auto* f = form();
  return Clock(f->dsptT6, f->dsptT5, f->dsptT4, f->dsptT3, f->dsptT2, f->dsptT1);
}

// ---- the document ----------------------------------------------------------------------------

// A working file of numbered SP blocks, shown as a loaded document.
inline void LoadBlocks(int count) {
  auto* f = form();
  WriteBytes(WorkFile(), Blocks(0, count));
  f->Doc.AcceptWorkFile();
  f->Doc.CurMode = pellori::ModeSP;
  f->OpenDialog->FileName = L"C:\\memo\\test.dvf";
  f->RefreshOpenedDocument(true);
}

inline void MoveBarToBlock(int block) {
  auto* f = form();
  f->TrackBar->SetPosition(f->GetTrackPosFromTCount(block));
  f->TrackBarChange(f->TrackBar);
}

// ---- messages and the wave devices' buffers --------------------------------------------------

inline void Pump(DWORD ms) {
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
inline void StopAndSettle() {
  auto* f = form();
  if (f->PlayState != psIdle) f->StopClick(f);
  for (int i = 0; i < 200 && f->PlayState != psIdle; ++i) Pump(10);
  Pump(100);
}

// ---- modal dialogs ---------------------------------------------------------------------------

// What the user does in the next modal dialog, run from a timer inside its loop.
inline std::function<void()> inDialog;
inline void CALLBACK RunInDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (inDialog) inDialog();
}
inline void WithDialog(std::function<void()> steps) {
  inDialog = std::move(steps);
  SetTimer(nullptr, 0, 50, RunInDialog);
}

// A button of the dialog pressed as a click presses it.
inline void Press(TButton* b) { SendMessageW(b->Handle(), BM_CLICK, 0, 0); }

// ---- voice files and self-playing files --------------------------------------------------------

// k stored voice blocks of a mode whose frames are silence.
inline std::string VoiceBlocks(uint8_t mode, int k) {
  std::string s;
  for (int i = 0; i < k; ++i) {
    std::string plain(VOICE_BLOCK_BYTES, '\0');
    if (mode == pellori::ModeHQ) plain[0] = 0x10;
    if (mode == pellori::ModeSHQ) plain[0] = 0x20;
    plain[100] = static_cast<char>(i);
    for (char& c : plain) c = static_cast<char>(c ^ VOICE_BLOCK_MASK);
    s += plain;
  }
  return s;
}

inline std::wstring FilesFolder() { return ExeFolder() + L"pellori-files"; }

// The next common dialog answers with this name and filter, or is cancelled.
inline void AnswerDialog(const std::wstring& name, int filterIndex = 1) {
  boxes->OnDialog = [name, filterIndex](TCommonDialog& d) {
    auto& file = static_cast<TOpenDialog&>(d);
    if (name.empty()) return false;
    file.FileName = name;
    file.FilterIndex = filterIndex;
    return true;
  };
}

inline std::string PlayerBytes() { return ReadBytes(ExeFolder() + L"tessio.exe"); }

inline std::string SelfPlaying(uint8_t mode, uint8_t effect, uint8_t slider, const std::string& blocks) {
  return PlayerBytes() + std::string("VELTODF\0", 8) + char(mode) + char(30) + char(effect) + char(slider) + blocks;
}

// Each test of the file commands starts from a new, unmodified document and
// an empty folder of its own, and leaves no outgoing copies behind.
class PelloriFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveFolder(FilesFolder());
    CreateDirectoryW(FilesFolder().c_str(), nullptr);
    boxes->Boxes.clear();
    boxes->Answers.clear();
    auto* f = form();
    StopAndSettle();
    f->Doc.Modified = false;
    f->NewClick(f);
    ASSERT_EQ(PlayerBytes().size(), 98304u) << "the player beside the program";
  }
  void TearDown() override {
    boxes->OnDialog = nullptr;
    boxes->Answers.clear();
    auto* f = form();
    StopAndSettle();
    f->Doc.Modified = false;
    f->NewClick(f);
    VOPDlg->SetEffect(0, 80);
    RemoveFolder(FilesFolder());
    RemoveFolder(f->DataDir, L"Voice*");
    RemoveFolder(f->DataDir, L"*.exe");
  }
  static void RemoveFolder(const std::wstring& folder, const wchar_t* mask = nullptr) {
    WIN32_FIND_DATAW found;
    const std::wstring base = folder.back() == L'\\' ? folder : folder + L"\\";
    HANDLE h = FindFirstFileW((base + (mask ? mask : L"*")).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring p = base + found.cFileName;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    if (!mask) RemoveDirectoryW(folder.c_str());
  }
  std::wstring In(const wchar_t* name) { return FilesFolder() + L"\\" + name; }
  // A recording of k SHQ blocks in the working file, not yet saved.
  void Record(int k) {
    auto* f = form();
    WriteBytes(WorkFile(), VoiceBlocks(pellori::ModeSHQ, k));
    f->Doc.AcceptWorkFile();
    f->Doc.CurMode = pellori::ModeSHQ;
    f->Doc.Modified = true;
  }
  std::wstring LastBox() { return boxes->Boxes.empty() ? L"" : boxes->Boxes.back().Text; }
};

}  // namespace formsfixture
