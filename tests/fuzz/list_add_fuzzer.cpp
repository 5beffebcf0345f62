// libFuzzer target over the reading of a play list by both of the
// explorer's readers: the transfer list's add (its thread's whole run, from
// the list file's head through its candidates to the rows and details) and
// the player's list, each reading the file's head as the explorer does,
// against a file system in memory that the input makes up.
//
// Input: byte 0 the entry limit (1 to 40, or the explorer's own for 255),
// byte 1 the file system's seed (which paths are missing; its low three
// bits and one, the size of the pieces the file is read in), byte 2 the
// lines of the list file that are held, in units of 8 bytes, and eight
// times that read (0: the explorer's own bounds), its top bit set when the
// read fails (of a file that is not empty); then the text of
// C:\m\list.m3u.
//
// Checked against the list's paths as M3UPaths gives them from the lines a
// model here takes of the file (the whole file decoded at once, then its
// lines held while they fit): both readers take the entries in file order,
// up to the limit, comments and nested lists never counting; the transfer
// list adds only files that exist, each name once; each tells a cut exactly
// when entries lay past the limit or lines that may be entries were left
// out, and a list cut short names nothing.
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

// The text the readers should take of a list file, made another way than
// ReadListLines does: the file's first `readBytes` decoded at once, then
// its lines that may be entries held while they fit in `keepBytes`.
std::string ModelLines(const std::string& file, size_t keepBytes, size_t readBytes, bool& cut) {
  const std::string data = file.substr(0, readBytes);
  const bool more = file.size() > data.size();
  const bool utf8 = data.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const bool le = data.compare(0, 2, "\xFF\xFE") == 0, be = !le && data.compare(0, 2, "\xFE\xFF") == 0;
  // The lines as runs of bytes, those of UTF-16 turned into UTF-8 first.
  std::string bytes;
  if (le || be) {
    std::vector<uint32_t> units;
    for (size_t i = 2; i + 1 < data.size(); i += 2)
      units.push_back(le ? uint8_t(data[i]) | uint32_t(uint8_t(data[i + 1])) << 8
                         : uint32_t(uint8_t(data[i])) << 8 | uint8_t(data[i + 1]));
    for (size_t i = 0; i < units.size(); ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      if (c < 0x80) {
        bytes += char(c);
      } else if (c < 0x800) {
        bytes += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
      } else if (c < 0x10000) {
        bytes += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
      } else {
        bytes += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                  char(0x80 | (c & 0x3F))};
      }
    }
  } else {
    bytes = data.substr(utf8 ? 3 : 0);
  }
  std::string text = utf8 || le || be ? "\xEF\xBB\xBF" : "";
  cut = false;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", start);
    const bool whole = end != std::string::npos || !more;
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (!whole) break;
    // Lines of a list without a mark never begin the text as the mark does.
    if (text.empty() && uint8_t(line[0]) == 0xEF) text = "\n";
    if (text.size() + line.size() + 1 > keepBytes) {
      cut = true;
      return text;
    }
    text += line + "\n";
  }
  cut = cut || more;
  return text;
}

class Files : public dovrel::TransFiles, public dovrel::PlayerHost {
 public:
  Files(uint8_t seed, size_t keepBytes, size_t readBytes, size_t pieceBytes, bool readFails, std::string text)
      : seed_(seed),
        keepBytes_(keepBytes),
        readBytes_(readBytes),
        pieceBytes_(pieceBytes),
        readFails_(readFails),
        text_(std::move(text)) {}
  bool Exists(const std::wstring& p) const {
    if (p == kList) return true;
    if (dovrel::IsM3UPath(p)) return false;
    uint32_t h = 2166136261u ^ seed_;
    for (wchar_t c : p) h = (h ^ uint32_t(c)) * 16777619u;
    return h % 4 != 0;
  }
  // Both
  bool IsFile(const std::wstring& p) override { return Exists(p); }
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    if (p != kList) return false;
    size_t at = 0;
    return dovrel::ReadListLines(
        text_.size(),
        [&](char* to, size_t count) {
          Check(count <= pieceBytes_);
          at += count;
          return !readFails_ && text_.copy(to, count, at - count) == count;
        },
        bytes, cut, keepBytes_, readBytes_, pieceBytes_);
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
  size_t keepBytes_, readBytes_, pieceBytes_;
  bool readFails_;
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limit = data[0] == 255 ? dovrel::kPlayListEntryLimit : 1 + data[0] % 40;
  const size_t keep = data[2] & 0x7F ? size_t(data[2] & 0x7F) * 8 : dovrel::kListHeadBytes;
  const size_t read = data[2] & 0x7F ? 8 * keep : size_t(dovrel::kListReadBytes);
  const size_t piece = data[2] & 0x7F ? 1 + (data[1] & 7) : size_t(64) << 10;
  const bool readFails = (data[2] & 0x80) && size > 3;  // an empty file is read without reading
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  Files files(data[1], keep, read, piece, readFails, text);

  // What the readers should take: the paths of the lines the model holds.
  std::vector<std::wstring> paths;
  bool linesCut = false;
  if (!readFails) paths = dovrel::M3UPaths(ModelLines(text, keep, read, linesCut), kList, Widen);
  for (const std::wstring& p : paths) Check(!p.empty() && p.find(L'\r') == std::wstring::npos);

  // The transfer list's add, as its thread runs it.
  std::vector<std::wstring> candidates;
  for (const std::wstring& p : paths)
    if (!dovrel::IsM3UPath(p)) candidates.push_back(p);
  const bool addCut = !readFails && (linesCut || candidates.size() > size_t(limit));
  if (candidates.size() > size_t(limit)) candidates.resize(size_t(limit));
  dovrel::TransAddNews all;
  const dovrel::TransAddStop stop;
  dovrel::RunTransAdd({{kList}, {}, limit}, files, [&all](dovrel::TransAddNews&& news) { all.Merge(std::move(news)); },
                      stop);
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
  const bool playerCut = !readFails && (linesCut || entries.size() > size_t(limit));
  if (entries.size() > size_t(limit)) entries.resize(size_t(limit));
  dovrel::PlayList list(files);
  list.EntryLimit = limit;
  Check(list.Add(kList) == !entries.empty());
  Check(list.Entries == entries);
  Check(files.playerCuts == (playerCut ? std::vector<int>{limit} : std::vector<int>{}));
  return 0;
}
