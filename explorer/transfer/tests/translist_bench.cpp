// How long the transfer list takes to add a long play list of real MP3
// files, by hand (translist_bench.sh runs it under wine): the explorer's
// forms in this process, the play list dropped on the transfer list as a
// user drops it, and the real add: its thread, the head reading of each
// file and the rows applied by the window. Reports when every row showed,
// when every detail was filled in, and the longest the window took to
// answer meanwhile (another thread asks it all along); then the refresh of
// the whole list, and the reading of the files' details alone, the head's
// against loading each whole file as the decoder does, on the list's files
// and on long files made for it (four minutes each).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FormsHarness.h"
#include "mmtools/mmmpeg.h"
#include "transfer/TransferList.h"
#include "vcl/sysutils.h"
#include "WindowAnswers.h"

using namespace formsharness;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int MpegRows() {
  int n = 0;
  for (int i = 0; i < MainForm->lbxTrans->ItemCount(); ++i)
    n += !dovrel::ParseTransItem(MainForm->lbxTrans->Items(i)->Caption()).Info.empty();
  return n;
}

// A file's details read the way the decoder reads them: the file loaded whole.
bool LoadWhole(const std::wstring& path, TMpegFileInfo& info) {
  const TMpegLibrary& m = MpegLibrary();
  int32_t error = 0;
  HMPEG h = m.Init(&error, nullptr, nullptr);
  const std::string name = WideToAnsi(path);
  bool ok = m.SetFileName(h, name.c_str()) == 0 && (m.GetEmpty(h) & 0xFF) == 0 && m.OpenFile(h) == 0;
  if (ok) {
    m.CloseFile(h);
    ok = m.GetFileInfo(h, &info) == 0;
  }
  m.Done(&h);
  return ok;
}

// The details of `paths` read `rounds` times each way: ms a file.
void CompareReadings(const char* what, const std::vector<std::wstring>& paths, int rounds) {
  TMpegFileInfo head{}, whole{};
  int alike = 0;
  for (const auto& p : paths) alike += ReadMpegFileInfo(p, head) == LoadWhole(p, whole) && std::memcmp(&head, &whole, sizeof head) == 0;
  Clock::time_point t = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& p : paths) ReadMpegFileInfo(p, head);
  const double headMs = Seconds(t, Clock::now()) * 1000 / (rounds * paths.size());
  t = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& p : paths) LoadWhole(p, whole);
  const double wholeMs = Seconds(t, Clock::now()) * 1000 / (rounds * paths.size());
  std::printf("%s: %.2f ms a file from its head, %.2f ms loading it whole (%d of %zu alike)\n", what, headMs, wholeMs,
              alike, paths.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: translist_bench <folder with long.m3u> [long MP3 files...]\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (folder.back() != L'\\') folder += L'\\';
  const std::wstring m3u = folder + L"long.m3u";
  UseEmptyPlayer(L"translist-bench-player");
  StartExplorerOnPlayer();
  MainForm->SetBounds(0, 0, 1000, 700);
  PumpFor(500);

  int expected = 0;
  for (char c : ReadFileBytes(m3u)) expected += c == '\n';
  double rowsAt = 0, doneAt = 0, longest = 0;
  {
    WindowAnswers answers(MainForm->Handle());
    const Clock::time_point start = Clock::now();
    MainForm->DropFileTarget3->Files = {m3u};
    DWORD effect = 0;
    MainForm->DropFileTarget3Drop(MainForm->DropFileTarget3, 0, POINT{}, effect);
    PumpUntil([&] { return MainForm->lbxTrans->ItemCount() >= expected || !MainForm->TransListAdding(); }, 600000);
    rowsAt = Seconds(start, Clock::now());
    PumpUntil([] { return !MainForm->TransListAdding(); }, 600000);
    doneAt = Seconds(start, Clock::now());
    longest = answers.LongestMs();
  }
  std::printf("%d entries: %d rows shown after %.2f s, details of %d rows filled in after %.2f s; "
              "the window answered within %.0f ms throughout\n",
              expected, MainForm->lbxTrans->ItemCount(), rowsAt, MpegRows(), doneAt, longest);

  Clock::time_point t = Clock::now();
  MainForm->RefreshTLSize();
  std::printf("a refresh of the whole list (its focus, a removal): %.0f ms\n", Seconds(t, Clock::now()) * 1000);

  // The reading alone: the list's first 600 files (each kind a hundred
  // times), then the long files given.
  std::vector<std::wstring> paths;
  for (int i = 0; i < MainForm->lbxTrans->ItemCount() && paths.size() < 600; ++i)
    paths.push_back(dovrel::ParseTransItem(MainForm->lbxTrans->Items(i)->Caption()).Path);
  CompareReadings("the list's files", paths, 1);
  for (int i = 2; i < argc; ++i) CompareReadings(WideToUtf8(argv[i]).c_str(), {argv[i]}, 20);

  MainForm->btnTLClearClick(nullptr);
  MainForm->Close();
  PumpFor(300);
  RemoveSettings();
  return 0;
}
