// A play-list host of files in memory: each path is MPEG, WAV or text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"
#include "transfer/tests/ListInMemory.h"

namespace dovrel {

enum Kind { kMpeg, kWave, kText };

class FakeHost : public PlayerHost {
 public:
  std::map<std::wstring, std::pair<Kind, std::string>> files;
  std::wstring mpeg, wave, title = L"NO File";
  bool noSource = false, playing = false;
  int infoShown = 0, positionsReset = 0;
  int decoderChecks = 0;  // files looked into as MPEG or WAV
  int lookups = 0;        // files looked for
  int listReads = 0;      // files read as play lists

  void Put(const std::wstring& path, Kind kind, const std::string& text = "") { files[path] = {kind, text}; }

  bool IsFile(const std::wstring& p) override { return ++lookups, files.count(p) > 0; }
  bool IsMpegFile(const std::wstring& p) override { return ++decoderChecks, IsFile(p) && files[p].first == kMpeg; }
  bool IsWaveFile(const std::wstring& p) override { return ++decoderChecks, IsFile(p) && files[p].first == kWave; }
  // List files are read as the player reads them, holding this much.
  size_t keepBytes = kListHeadBytes;
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    ++listReads;
    return IsFile(p) && ReadListInMemory(files[p].second, bytes, cut, keepBytes);
  }
  std::wstring FromAnsi(const std::string& t) override { return std::wstring(t.begin(), t.end()); }
  void ClearFileSources() override { mpeg.clear(), wave.clear(); }
  void UseMpegSource(const std::wstring& p) override { mpeg = p, noSource = false; }
  void UseWaveSource(const std::wstring& p) override { wave = p, noSource = false; }
  void UseNoSource() override { noSource = true; }
  void ResetPlayPositions() override { ++positionsReset; }
  // With `list` set, the title as the player panel shows it, and no source
  // empties the list.
  PlayList* list = nullptr;
  void ShowTrackInfo() override {
    ++infoShown;
    if (!list) return;
    const std::wstring& file = !mpeg.empty() ? mpeg : wave;
    if (!file.empty()) {
      title = TrackTitle(list->PlayIndex, list->Count(), file);
    } else {
      title = L"NO File";
      list->Clear();
    }
  }
  bool OutputPlaying() override { return playing; }
  std::wstring TitleText() override { return title; }
  void SetTitleText(const std::wstring& t) override { title = t; }
  // The later calls asked for (the test makes them), and the boxes for
  // entries left out.
  int laterCalls = 0;
  std::vector<int> cuts;
  void CheckLater() override { ++laterCalls; }
  void PlayListCut(int limit) override { cuts.push_back(limit); }
};

// Seeks entry `index` and answers whether it can be played, when the first
// go settles it.
inline bool SeekNow(PlayList& list, int index) {
  int answer = -1;
  list.Seek(index, [&answer](bool found) { answer = found; });
  EXPECT_NE(answer, -1) << "settled in one go";
  return answer == 1;
}

}  // namespace dovrel
