#include "transfer/TransferList.h"

#include <algorithm>
#include <cwctype>

#include "pc/PcFigures.h"
#include "player/PlayList.h"
#include "transfer/M3uFiles.h"

namespace dovrel {

namespace {

// Upper-cases letters only; other characters stay as they are.
std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

}  // namespace

TransItem ParseTransItem(const std::wstring& caption) {
  TransItem item;
  if (caption.size() < 4) return item;
  const size_t close = caption.rfind(L']');
  const size_t open = close == std::wstring::npos || close == 0 ? std::wstring::npos : caption.rfind(L'[', close - 1);
  if (open == std::wstring::npos) {
    // Not a caption this list wrote: the whole text is the path.
    item.Path = caption;
  } else {
    item.Path = caption.substr(0, open);
    item.Info = caption.substr(close + 1);
    uint64_t size = 0;
    for (size_t i = open + 1; i < close && caption[i] >= L'0' && caption[i] <= L'9'; ++i)
      size = std::min<uint64_t>(size * 10 + uint64_t(caption[i] - L'0'), 0xFFFFFFFFull);
    item.Size = static_cast<uint32_t>(size);
  }
  item.Name = NameOf(item.Path);
  return item;
}

std::wstring TransCaption(const std::wstring& path, uint64_t size, const std::wstring& info) {
  // The row keeps 32 bits; larger files show the largest size it can hold.
  return path + L"[" + std::to_wstring(std::min<uint64_t>(size, 0xFFFFFFFFull)) + L"]" + info;
}

std::wstring TransDisplayText(const TransItem& item, const NumberStyle& style) {
  std::wstring text = L">" + item.Name + L"  [";
  text += item.Size != 0 ? GroupDigits(item.Size, style) + L"Bytes" : L"0Byte";
  if (!item.Info.empty()) text += L", " + item.Info;
  return text + L"]";
}

std::wstring MpegInfoText(int bitRate, int mode) {
  static const wchar_t* const kModes[] = {L"Stereo", L"Joint Stereo", L"Dual Channel", L"Mono"};
  std::wstring text = bitRate == 0 ? L"VBR, " : std::to_wstring(bitRate) + L"Kbps, ";
  if (mode >= 0 && mode <= 3) text += kModes[mode];
  return text;
}

std::wstring TransCountText(int rows) { return std::to_wstring(rows) + L" ﾌｧｲﾙ"; }

int MoveScrollRow(int target, int top, int visibleRows) {
  const int last = std::max(top + visibleRows - 1, 0);
  return target > last || target < top ? target : last;
}

TransferList::AddResult TransferList::AddFile(const std::wstring& path) {
  const int64_t size = files_.FileSize(path);
  if (files_.IsCdTrack(path) || size < 0 || FindSameName(NameOf(path))) return kSkipped;
  if (IsM3UPath(path)) {
    LoadM3U(path);
    return kPlayList;
  }
  AppendFile(path, size);
  return kAdded;
}

void TransferList::LoadM3U(const std::wstring& m3uPath) {
  if (m3uPath.empty() || !files_.IsFile(m3uPath)) return;
  std::string bytes;
  if (!files_.ReadWhole(m3uPath, bytes)) return;
  // Each entry is looked at once: the checks that need no file come first,
  // and the names taken so far are kept in a set.
  std::unordered_set<std::wstring> names = RowNames();
  int entries = 0;
  bool cut = false;
  ForEachM3UPath(
      bytes, m3uPath, [this](const std::string& s) { return files_.FromAnsi(s); },
      [&](const std::wstring& line) {
        if (++entries > PlayListEntryLimit) {
          cut = true;
          return false;
        }
        if (IsM3UPath(line)) return true;
        // A name the code page cannot spell was saved by its short path.
        const std::wstring path = line.find(L'~') != std::wstring::npos ? files_.LongPath(line) : line;
        std::wstring name = Upper(NameOf(path));
        if (names.count(name) || !files_.IsFile(path) || files_.IsCdTrack(path)) return true;
        const int64_t size = files_.FileSize(path);
        if (size < 0) return true;
        AppendFile(path, size);
        names.insert(std::move(name));
        return true;
      });
  if (cut) view_.PlayListCut(PlayListEntryLimit);
}

std::unordered_set<std::wstring> TransferList::RowNames() {
  std::unordered_set<std::wstring> names;
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i) names.insert(Upper(ParseTransItem(view_.TransRowCaption(i)).Name));
  return names;
}

void TransferList::AppendFile(const std::wstring& path, int64_t size) {
  view_.AppendTransRow(TransCaption(path, static_cast<uint64_t>(size), files_.MpegInfo(path)));
}

bool TransferList::FindSameName(const std::wstring& name) {
  const std::wstring wanted = Upper(name);
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i)
    if (Upper(ParseTransItem(view_.TransRowCaption(i)).Name) == wanted) return true;
  return false;
}

void TransferList::RefreshSize(uint32_t clusterSize, const NumberStyle& style) {
  uint64_t needed = 0;
  TransColumnWidth = 0;
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i) {
    const TransItem item = ParseTransItem(view_.TransRowCaption(i));
    needed += ClusterRoundedSize(item.Size, clusterSize);
    TransColumnWidth = std::max(TransColumnWidth, view_.TransTextWidth(TransDisplayText(item, style)));
  }
  view_.SetTransNeeded(needed);
  view_.SetTransCountText(TransCountText(rows));
  view_.SetTransColumnWidth(TransColumnWidth);
}

std::vector<std::wstring> TransferList::Paths() {
  std::vector<std::wstring> paths;
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i) paths.push_back(ParseTransItem(view_.TransRowCaption(i)).Path);
  return paths;
}

std::string TransferList::M3UBytes() {
  std::vector<std::string> lines;
  // A path that cannot be spelled at all is left out rather than written
  // in a nearest spelling, which would name another file.
  for (const std::wstring& path : Paths()) {
    std::string line = files_.ToAnsi(path);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return M3UText(lines);
}

}  // namespace dovrel
