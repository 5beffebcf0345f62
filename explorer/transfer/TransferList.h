// The transfer list: PC files collected to be sent to the player together,
// one row each. A row keeps everything in its caption, "path[bytes]info",
// where info is the MPEG details of an MP3 file ("128Kbps, Joint Stereo")
// and never holds "]". The list itself, its labels and the PC's files are
// reached through TransListView and TransFiles, so that all of it runs
// without Windows.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "device/DeviceFigures.h"

namespace dovrel {

// One row, taken apart.
struct TransItem {
  std::wstring Path;
  std::wstring Name = L"None";  // Path without its folder
  std::wstring Info;
  uint32_t Size = 0;            // bytes when the row was added
};

// Parses a caption. The last "]" closes the size and the nearest "[" before
// it opens it, so a path may hold brackets of its own. A caption shorter than
// 4 characters gives the name "None".
TransItem ParseTransItem(const std::wstring& caption);
// The caption of a row.
std::wstring TransCaption(const std::wstring& path, uint64_t size, const std::wstring& info);
// The drawn text: ">song.mp3  [4,012,345Bytes, 128Kbps, Joint Stereo]".
std::wstring TransDisplayText(const TransItem& item, const NumberStyle& style);
// The MPEG details of a file: "128Kbps, " or "VBR, " (bit rate 0), then the
// channel mode.
std::wstring MpegInfoText(int bitRate, int mode);
// The row count as its label shows it: "3 ﾌｧｲﾙ".
std::wstring TransCountText(int rows);
// A file name as the list compares names: letters without regard to case.
std::wstring TransNameKey(const std::wstring& name);
// The row to scroll into view after moving a row to `target`, given the
// topmost visible row and the number of visible rows.
int MoveScrollRow(int target, int top, int visibleRows);

class TransListView {
 public:
  virtual ~TransListView() = default;
  virtual int TransRowCount() = 0;
  virtual std::wstring TransRowCaption(int row) = 0;
  virtual void AppendTransRow(const std::wstring& caption) = 0;
  // Many rows at once, drawn once.
  virtual void AppendTransRows(const std::vector<std::wstring>& captions) {
    for (const auto& c : captions) AppendTransRow(c);
  }
  virtual void SetTransRowCaption(int row, const std::wstring& caption) = 0;
  // Pixel width of a text in the list's font, with room for one more character.
  virtual int TransTextWidth(const std::wstring& text) = 0;
  virtual void SetTransNeeded(uint64_t bytes) = 0;
  virtual void SetTransCountText(const std::wstring& text) = 0;
  virtual void SetTransColumnWidth(int width) = 0;
};

// Entries of one play list that an import reads; the rest is left out with
// a box. A player folder takes at most 512 files, and each entry costs file
// look-ups and a read of its head.
constexpr int kPlayListEntryLimit = 10000;

// The PC's files as the list sees them. An add uses them on a thread of
// its own: every function may run on any thread.
class TransFiles {
 public:
  virtual ~TransFiles() = default;
  virtual bool IsFile(const std::wstring& path) = 0;
  virtual int64_t FileSize(const std::wstring& path) = 0;  // -1 when it cannot be opened
  virtual bool IsCdTrack(const std::wstring& path) = 0;    // ".cda" on a CD-ROM drive
  virtual std::wstring MpegInfo(const std::wstring& path) = 0;  // "" unless an MP3 file with details
  // A list file's text as ReadListLines takes it (its lines that may be
  // entries, and `cut` set when some were left out), or false when it
  // cannot be read.
  virtual bool ReadListText(const std::wstring& path, std::string& bytes, bool& cut) = 0;
  virtual std::wstring FromAnsi(const std::string& text) = 0;
  // The path as the M3U file spells it in the ANSI code page: "" when it
  // cannot be spelled (not even by its short path).
  virtual std::string ToAnsi(const std::wstring& text) = 0;
  // A path with short (8.3) names in it, in its long form; the path as it
  // is when it has none or names no file.
  virtual std::wstring LongPath(const std::wstring& path) { return path; }
};

struct TransAddNews;

class TransferList {
 public:
  TransferList(TransListView& view, TransFiles& files) : view_(view), files_(files) {}

  // The widest drawn row text found by the last RefreshSize, and since
  // widened by the rows added: the column's width.
  int TransColumnWidth = 0;

  // An add's rows are appended after the rows there are now (its news then
  // goes to ApplyAdd, in order).
  void BeginAdd();
  // Applies what an add reported: its new rows appended, its MPEG details
  // written into the rows they belong to, wherever moves have put them (a
  // row removed since is left alone), and the needed bytes, the row count
  // and the column width brought up to date with them. Play lists and
  // cuts are the caller's.
  void ApplyAdd(const TransAddNews& news, uint32_t clusterSize, const NumberStyle& style);
  // An add of `paths` run here and now, applied as it goes; what it
  // reported, merged.
  TransAddNews AddNow(const std::vector<std::wstring>& paths, int playListEntryLimit = kPlayListEntryLimit);
  // The rows are gone: nothing is needed, nothing is wide.
  void Cleared();

  // True when a row's file name equals `name`, without regard to case.
  bool FindSameName(const std::wstring& name);
  // The rows' file names, as TransNameKey gives them.
  std::unordered_set<std::wstring> RowNames();
  // Renews the needed bytes (each file in whole clusters; plain bytes while
  // the cluster size is 0), the row count and the column width.
  void RefreshSize(uint32_t clusterSize, const NumberStyle& style);
  // The rows' paths, in list order.
  std::vector<std::wstring> Paths();
  // The list as an M3U play list.
  std::string M3UBytes();

 private:
  // The row that the add's row `row` (whose path is `path`) is now, or -1.
  int FindAddRow(int row, const std::wstring& path);
  void ShowSize();
  TransListView& view_;
  TransFiles& files_;
  uint64_t needed_ = 0;
  std::vector<int> addRows_;  // where each row of the add went
  int drift_ = 0;             // how far rows have moved since
};

}  // namespace dovrel
