/*
 * Takes apart and builds the "path[bytes]info" row captions, and keeps the list's needed bytes,
 * count label and column width in step with its rows. Rows are read and written only through
 * TransListView, and each read parses the caption again. An add calls BeginAdd, then ApplyAdd for
 * each piece of news in order. ApplyAdd notes in addRows_ where each new row went, and FindAddRow
 * uses that map, corrected by drift_, to find a detail's row after removes and moves. RefreshSize
 * rebuilds the figures from the rows, while ApplyAdd only adds and widens.
 */
#include "transfer/TransferList.h"

#include <algorithm>
#include <cwctype>

#include "pc/PcFigures.h"
#include "player/PlayList.h"
#include "transfer/M3uFiles.h"
#include "transfer/TransferAdd.h"

namespace dovrel {

std::wstring TransNameKey(const std::wstring& name) {
  std::wstring key = name;
  // Upper-cases one character at a time with towupper, so names compare alike only for letters it
  // maps in the current locale.
  for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
  return key;
}

TransItem ParseTransItem(const std::wstring& caption) {
  TransItem item;
  // The shortest written caption is one path character plus "[0]"; anything shorter gives the
  // default item, with an empty path and the name "None".
  if (caption.size() < 4) return item;
  const size_t close = caption.rfind(L']');
  // A "]" at index 0 leaves no room for a "[". Otherwise the search starts just before the last
  // "]": for "C:\a[1]\b.mp3[4012345]128Kbps" the path keeps "[1]".
  const size_t open = close == std::wstring::npos || close == 0 ? std::wstring::npos : caption.rfind(L'[', close - 1);
  if (open == std::wstring::npos) {
    // Not a caption this list wrote: the whole text is the path.
    item.Path = caption;
  } else {
    item.Path = caption.substr(0, open);
    item.Info = caption.substr(close + 1);
    uint64_t size = 0;
    // Reads digits up to the first non-digit. Clamping after each digit keeps size at most
    // 0xFFFFFFFF, so size * 10 never overflows 64 bits, and "[99999999999]" gives 4294967295.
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
  // A mode outside 0..3 leaves only the rate, with its trailing ", ".
  if (mode >= 0 && mode <= 3) text += kModes[mode];
  return text;
}

std::wstring TransCountText(int rows) { return std::to_wstring(rows) + L" ﾌｧｲﾙ"; }

int MoveScrollRow(int target, int top, int visibleRows) {
  // With top 10 and 5 visible rows, last is 14. Target 16 is returned as is; target 12 returns 14,
  // already visible, so the view stays where it is.
  const int last = std::max(top + visibleRows - 1, 0);
  return target > last || target < top ? target : last;
}

void TransferList::BeginAdd() {
  addRows_.clear();
  drift_ = 0;
}

void TransferList::ApplyAdd(const TransAddNews& news, uint32_t clusterSize, const NumberStyle& style) {
  const int widthBefore = TransColumnWidth;
  auto widen = [&](const TransItem& item) {
    TransColumnWidth = std::max(TransColumnWidth, view_.TransTextWidth(TransDisplayText(item, style)));
  };
  if (!news.rows.empty()) {
    int row = view_.TransRowCount();
    view_.AppendTransRows(news.rows);
    for (const std::wstring& caption : news.rows) {
      // addRows_ maps the add's own row numbers, counted from 0 across all its news, to where each
      // row was appended; details name their row by that number.
      addRows_.push_back(row++);
      const TransItem item = ParseTransItem(caption);
      needed_ += ClusterRoundedSize(item.Size, clusterSize);
      widen(item);
    }
  }
  for (const TransDetail& detail : news.details) {
    const int row = FindAddRow(detail.row, detail.path);
    if (row < 0) continue;
    // The row is parsed again, so the caption keeps its current path and size and only the info is
    // replaced.
    TransItem item = ParseTransItem(view_.TransRowCaption(row));
    item.Info = detail.info;
    view_.SetTransRowCaption(row, TransCaption(item.Path, item.Size, item.Info));
    widen(item);
  }
  // Needed bytes and the row count change only with new rows, so details that widen nothing need
  // no relabel.
  if (news.rows.empty() && TransColumnWidth == widthBefore) return;
  ShowSize();
}

int TransferList::FindAddRow(int row, const std::wstring& path) {
  if (row < 0 || row >= static_cast<int>(addRows_.size())) return -1;
  const int rows = view_.TransRowCount();
  auto holds = [&](int r) { return r >= 0 && r < rows && ParseTransItem(view_.TransRowCaption(r)).Path == path; };
  // drift_ carries the offset found for an earlier row. If three rows above were removed, hint 20
  // finds the row at 17 and drift_ becomes -3, so the next row's hint 21 is tried at 18 first.
  const int hint = addRows_[size_t(row)] + drift_;
  if (holds(hint)) return hint;
  // Rows were removed or moved since: the nearest row of that path (there
  // is one at most: no two rows share a name). Removed rows move the rest
  // alike, so the next rows are looked for as far off.
  for (int step = 1; hint - step >= 0 || hint + step < rows; ++step) {
    // At each distance the row above is tried before the one below. A removed row ends the search
    // only past both ends, after parsing every row.
    for (const int r : {hint - step, hint + step}) {
      if (!holds(r)) continue;
      drift_ += r - hint;
      return r;
    }
  }
  return -1;
}

TransAddNews TransferList::AddNow(const std::vector<std::wstring>& paths, int playListEntryLimit) {
  TransAddRequest request{paths, RowNames(), playListEntryLimit};
  TransAddNews all;
  BeginAdd();
  const TransAddStop never;
  // The stop is never set, so the whole add runs on the calling thread. Cluster size 0 counts
  // plain bytes.
  RunTransAdd(request, files_, [&](TransAddNews&& news) {
    ApplyAdd(news, 0, {});
    all.Merge(std::move(news));
  }, never);
  return all;
}

void TransferList::Cleared() {
  needed_ = 0;
  TransColumnWidth = 0;
  BeginAdd();
}

std::unordered_set<std::wstring> TransferList::RowNames() {
  std::unordered_set<std::wstring> names;
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i) names.insert(TransNameKey(ParseTransItem(view_.TransRowCaption(i)).Name));
  return names;
}

bool TransferList::FindSameName(const std::wstring& name) {
  const std::wstring wanted = TransNameKey(name);
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i)
    if (TransNameKey(ParseTransItem(view_.TransRowCaption(i)).Name) == wanted) return true;
  return false;
}

void TransferList::RefreshSize(uint32_t clusterSize, const NumberStyle& style) {
  // Starts from zero, so unlike ApplyAdd the width can shrink after rows are removed.
  needed_ = 0;
  TransColumnWidth = 0;
  const int rows = view_.TransRowCount();
  for (int i = 0; i < rows; ++i) {
    const TransItem item = ParseTransItem(view_.TransRowCaption(i));
    needed_ += ClusterRoundedSize(item.Size, clusterSize);
    TransColumnWidth = std::max(TransColumnWidth, view_.TransTextWidth(TransDisplayText(item, style)));
  }
  ShowSize();
}

void TransferList::ShowSize() {
  view_.SetTransNeeded(needed_);
  view_.SetTransCountText(TransCountText(view_.TransRowCount()));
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
