// libFuzzer target over the reading of a play list by both of the
// explorer's readers: the transfer list's add (its thread's whole run, from
// the list file's head through its candidates to the rows and details) and
// the player's list, each reading the file's head as the explorer does,
// against a file system in memory that the input makes up.
//
// Input: byte 0 the entry limit (1 to 40, or the explorer's own for 255),
// byte 1 the file system's seed (which paths are missing), byte 2 the head
// of the list file that is read, in units of 8 bytes (0: the explorer's
// own), its top bit set when the read fails (of a file that is not empty);
// then the text of C:\m\list.m3u.
//
// Checked against the list's paths as M3UPaths gives them: both readers
// take the entries in file order, up to the limit, comments and nested
// lists never counting; the transfer list adds only files that exist, each
// name once; each tells a cut exactly when entries lay past the limit or
// the file was longer than its head, and a list cut short names nothing.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"
#include "transfer/TransferAdd.h"

namespace {

const wchar_t kList[] = L"C:\\m\\list.m3u";

void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  fprintf(stderr, "list_add_fuzzer: the check on line %d failed\n", line);
  abort();
}

// Bytes widened one for one: every byte, backslashes included, stays.
std::wstring Widen(const std::string& t) {
  std::wstring w;
  for (unsigned char c : t) w += wchar_t(c);
  return w;
}

class Files : public dovrel::TransFiles, public dovrel::PlayerHost {
 public:
  Files(uint8_t seed, size_t headBytes, bool readFails, std::string text)
      : seed_(seed), headBytes_(headBytes), readFails_(readFails), text_(std::move(text)) {}
  bool Exists(const std::wstring& p) const {
    if (p == kList) return true;
    if (dovrel::IsM3UPath(p)) return false;
    uint32_t h = 2166136261u ^ seed_;
    for (wchar_t c : p) h = (h ^ uint32_t(c)) * 16777619u;
    return h % 4 != 0;
  }
  bool HeadCut() const { return text_.size() > headBytes_; }

  // Both
  bool IsFile(const std::wstring& p) override { return Exists(p); }
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    if (p != kList) return false;
    return dovrel::ReadListHead(
        text_.size(),
        [this](char* to, size_t count) { return !readFails_ && text_.copy(to, count) == count; }, bytes, cut,
        headBytes_);
  }
  std::wstring FromAnsi(const std::string& t) override { return Widen(t); }

  // TransFiles
  int64_t FileSize(const std::wstring& p) override { return Exists(p) ? int64_t(p.size()) : -1; }
  bool IsCdTrack(const std::wstring&) override { return false; }
  std::wstring MpegInfo(const std::wstring& p) override { return Exists(p) ? L"128Kbps, Stereo" : L""; }
  std::string ToAnsi(const std::wstring& w) override { return std::string(w.begin(), w.end()); }

  // PlayerHost: files are only looked at when played, which this target
  // never does.
  bool IsMpegFile(const std::wstring& p) override { return Exists(p) && !dovrel::IsM3UPath(p); }
  bool IsWaveFile(const std::wstring&) override { return false; }
  void ClearFileSources() override {}
  void UseMpegSource(const std::wstring&) override {}
  void UseWaveSource(const std::wstring&) override {}
  void UseNoSource() override {}
  void ResetPlayPositions() override {}
  void ShowTrackInfo() override {}
  bool OutputPlaying() override { return false; }
  std::wstring TitleText() override { return L""; }
  void SetTitleText(const std::wstring&) override {}
  void CheckLater() override {}
  void PlayListCut(int limit) override { playerCuts.push_back(limit); }
  std::vector<int> playerCuts;

 private:
  uint8_t seed_;
  size_t headBytes_;
  bool readFails_;
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limit = data[0] == 255 ? dovrel::kPlayListEntryLimit : 1 + data[0] % 40;
  const size_t head = data[2] & 0x7F ? size_t(data[2] & 0x7F) * 8 : dovrel::kListHeadBytes;
  const bool readFails = (data[2] & 0x80) && size > 3;  // an empty file is read without reading
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  Files files(data[1], head, readFails, text);

  // What the readers should take: the paths of the head's whole lines.
  std::vector<std::wstring> paths;
  if (!readFails) {
    std::string kept = text.substr(0, head);
    if (files.HeadCut()) kept.resize(kept.find_last_of("\r\n") == std::string::npos ? 0 : kept.find_last_of("\r\n") + 1);
    paths = dovrel::M3UPaths(kept, kList, Widen);
  }
  for (const std::wstring& p : paths) Check(!p.empty() && p.find(L'\r') == std::wstring::npos);

  // The transfer list's add, as its thread runs it.
  std::vector<std::wstring> candidates;
  for (const std::wstring& p : paths)
    if (!dovrel::IsM3UPath(p)) candidates.push_back(p);
  const bool addCut = !readFails && (files.HeadCut() || candidates.size() > size_t(limit));
  if (candidates.size() > size_t(limit)) candidates.resize(size_t(limit));
  dovrel::TransAddNews all;
  std::atomic<bool> cancel{false};
  dovrel::RunTransAdd({{kList}, {}, limit}, files, [&all](dovrel::TransAddNews&& news) { all.Merge(std::move(news)); },
                      cancel);
  Check(all.finished && all.done == all.total);
  Check(all.cuts == (addCut ? std::vector<int>{limit} : std::vector<int>{}));
  Check(all.playLists == (addCut || readFails ? std::vector<std::wstring>{} : std::vector<std::wstring>{kList}));
  // Rows: the candidates that exist, each name once, in order.
  std::unordered_set<std::wstring> names;
  size_t next = 0;
  for (const std::wstring& caption : all.rows) {
    const dovrel::TransItem row = dovrel::ParseTransItem(caption);
    Check(files.Exists(row.Path) && names.insert(dovrel::TransNameKey(row.Name)).second);
    while (next < candidates.size() && candidates[next] != row.Path) ++next;
    Check(next < candidates.size());
    ++next;
  }
  for (const dovrel::TransDetail& d : all.details) Check(d.row >= 0 && size_t(d.row) < all.rows.size());

  // The player's list: the entries with a playable name, up to the limit.
  std::vector<std::wstring> entries;
  for (const std::wstring& p : paths)
    if (dovrel::IsPlayableExt(p) && !dovrel::IsM3UPath(p)) entries.push_back(p);
  const bool playerCut = !readFails && (files.HeadCut() || entries.size() > size_t(limit));
  if (entries.size() > size_t(limit)) entries.resize(size_t(limit));
  dovrel::PlayList list(files);
  list.EntryLimit = limit;
  Check(list.Add(kList) == !entries.empty());
  Check(list.Entries == entries);
  Check(files.playerCuts == (playerCut ? std::vector<int>{limit} : std::vector<int>{}));
  return 0;
}
