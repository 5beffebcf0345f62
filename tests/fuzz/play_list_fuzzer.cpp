// libFuzzer target over the player's play list as the player drives it: an
// M3U file read from the command line, added or chosen in the PC pane, its
// entries sought, checked a few at a time and opened, against a file system
// in memory that the input makes up.
//
// Input: byte 0 the entry limit (1 to 40, or the player's own for 255),
// byte 1 the file system's seed (which paths are missing, MPEG, WAV or
// text), byte 2 flags (1: the output plays, 2: a CD track can be played;
// the six bits above them, when not 0, the lines of a list file that are
// held, in units of 8 bytes, eight times that read, in pieces of the seed's
// low three bits and one),
// byte 3 the number of operations, then two bytes for each (operation,
// argument), then the text of C:\m\list.m3u. Every .m3u file holds that
// text.
//
// Checked: the list never holds more than its limit, nor anything but
// playable names (a selected play list only until its turn comes); a cut is
// told only when the list was full or lines of a list file were left out,
// whose held text never passes its bound; no go on the window thread looks
// at more than a few files; an entry found can be played and opens; a list
// file is never taken as a track, even when its bytes read as MPEG audio
// (the UTF-16 mark FF FE reads as a Layer I header).
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"

namespace {

using dovrel::PlayList;

const wchar_t kList[] = L"C:\\m\\list.m3u";

enum Kind { kMissing, kMpeg, kWave, kText };

void Check(bool holds) {
  if (!holds) abort();
}

class FuzzHost : public dovrel::PlayerHost {
 public:
  FuzzHost(uint8_t seed, bool playing, bool cdPlays, size_t keepBytes, std::string text)
      : seed_(seed), playing_(playing), cdPlays_(cdPlays), keepBytes_(keepBytes), text_(std::move(text)) {}
  PlayList* list = nullptr;
  std::wstring source;
  int lookups = 0;
  bool linesCut = false;  // a list file's lines were left out

  Kind KindOf(const std::wstring& path) const {
    if (dovrel::IsM3UPath(path)) return kText;
    uint32_t h = 2166136261u ^ seed_;
    for (wchar_t c : path) h = (h ^ uint32_t(c)) * 16777619u;
    return Kind(h % 4);
  }

  bool IsFile(const std::wstring& p) override { return ++lookups, KindOf(p) != kMissing; }
  bool IsMpegFile(const std::wstring& p) override {
    ++lookups;
    return KindOf(p) == kMpeg || (dovrel::IsM3UPath(p) && text_.compare(0, 2, "\xFF\xFE") == 0);
  }
  bool IsWaveFile(const std::wstring& p) override { return ++lookups, KindOf(p) == kWave; }
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    ++lookups;
    if (KindOf(p) != kText) return false;
    const bool own = keepBytes_ == dovrel::kListHeadBytes;
    const size_t piece = own ? size_t(64) << 10 : 1 + (seed_ & 7);
    size_t at = 0;
    const bool read = dovrel::ReadListLines(
        text_.size(),
        [&](char* to, size_t count) {
          Check(count <= piece);
          at += count;
          return text_.copy(to, count, at - count) == count;
        },
        bytes, cut, keepBytes_, own ? dovrel::kListReadBytes : 8 * keepBytes_, piece);
    Check(bytes.size() <= keepBytes_);
    linesCut = linesCut || cut;
    return read;
  }
  // Bytes widened one for one: every byte, backslashes included, stays.
  std::wstring FromAnsi(const std::string& t) override {
    std::wstring w;
    for (unsigned char c : t) w += wchar_t(c);
    return w;
  }
  void ClearFileSources() override { source.clear(); }
  void UseMpegSource(const std::wstring& p) override { Opened(p); }
  void UseWaveSource(const std::wstring& p) override { Opened(p); }
  void UseNoSource() override { source.clear(); }
  void ResetPlayPositions() override {}
  // As the player shows it: with no source the list is emptied.
  void ShowTrackInfo() override {
    if (source.empty() && list) list->Clear();
  }
  bool OutputPlaying() override { return playing_; }
  std::wstring TitleText() override { return title_; }
  void SetTitleText(const std::wstring& t) override { title_ = t; }
  bool IsOnCdRomDrive(const std::wstring& p) override { return p.size() > 1 && p[0] == L'E' && p[1] == L':'; }
  bool UseCdTrack(const std::wstring& p) override {
    if (cdPlays_) source = p;
    return cdPlays_;
  }
  void CheckLater() override {}
  void PlayListCut(int limit) override {
    Check(limit == list->EntryLimit);
    Check(linesCut || list->Count() >= limit);
  }

 private:
  void Opened(const std::wstring& p) {
    Check(KindOf(p) == kMpeg || KindOf(p) == kWave);
    source = p;
  }
  uint8_t seed_;
  bool playing_, cdPlays_;
  size_t keepBytes_;
  std::string text_;
  std::wstring title_ = L"NO File";
};

// What the list may hold: playable names that are no play lists, and CD
// tracks on a CD-ROM drive. A selected play list that gave nothing when the
// list was built stands in it until its turn comes (it may be MPEG or WAV
// data); no play list names one.
void CheckEntries(const PlayList& list, FuzzHost& host) {
  Check(list.Count() <= list.EntryLimit);
  for (const std::wstring& e : list.Entries) {
    Check(!dovrel::IsM3UPath(e) || e == kList || e == L"E:\\list.m3u");
    Check(dovrel::IsPlayableExt(e) || (dovrel::IsCDATrack(e) && host.IsOnCdRomDrive(e)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t ops = data[3];
  if (size < 4 + 2 * ops) return 0;
  const size_t keep = data[2] >> 2 ? size_t(data[2] >> 2) * 8 : dovrel::kListHeadBytes;
  FuzzHost host(data[1], data[2] & 1, data[2] & 2, keep,
                std::string(reinterpret_cast<const char*>(data) + 4 + 2 * ops, size - 4 - 2 * ops));
  PlayList list(host);
  host.list = &list;
  if (data[0] != 255) list.EntryLimit = 1 + data[0] % 40;

  int answers = 0;
  // One go looks at a few files: each check costs a file lookup or three,
  // and a selected file that is read as a play list one more.
  auto go = [&](const std::function<void()>& act) {
    const int before = host.lookups;
    act();
    Check(host.lookups - before <= 4 * PlayList::kChecksAtOnce + 8);
  };
  auto found = [&](int index) {
    return [&list, &host, &answers, index](bool ok) {
      ++answers;
      if (!ok) return;
      Check(index >= 0 && index < list.Count());
      const std::wstring& e = list.Entries[size_t(index)];
      Check(dovrel::IsCDATrack(e) || host.KindOf(e) == kMpeg || host.KindOf(e) == kWave);
    };
  };
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t op = data[4 + 2 * i], arg = data[5 + 2 * i];
    const int index = int(arg % 48) - 4;  // some before the list, some past it
    switch (op % 10) {
      case 0: list.OpenCommandLineFile(kList); break;
      case 1: list.Add(kList); break;
      case 2: {
        std::vector<std::wstring> names{L"list.m3u"};
        for (int n = 0; n < arg % 6; ++n) names.push_back(L"s" + std::to_wstring(n) + (n % 2 ? L".mp3" : L".wav"));
        if (arg & 0x80) names.push_back(L"Track02.cda");
        list.BuildFromSelection(arg & 0x40 ? L"E:\\" : L"C:\\m\\", names);
        break;
      }
      case 3: go([&] { list.Seek(index, found(index)); }); break;
      case 4: go([&] { list.CheckMore(); }); break;
      case 5:
        if (list.OpenTrack(index) && index >= 0 && index < list.Count())
          Check(host.source == list.Entries[size_t(index)]);
        break;
      case 6: go([&] { list.OpenWhenReady(index, [&answers](bool) { ++answers; }); }); break;
      case 7: list.Clear(); break;
      case 8: list.CancelSeek(); break;
      case 9:
        // Every go until the search ends: as many as the entries allow.
        for (int n = 0; list.Seeking() && n <= list.EntryLimit / PlayList::kChecksAtOnce + 2; ++n)
          go([&] { list.CheckMore(); });
        Check(!list.Seeking());
        break;
    }
    CheckEntries(list, host);
  }
  return 0;
}
