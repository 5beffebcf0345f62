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
// The row to scroll into view after moving a row to `target`, given the
// topmost visible row and the number of visible rows.
int MoveScrollRow(int target, int top, int visibleRows);

class TransListView {
 public:
  virtual ~TransListView() = default;
  virtual int TransRowCount() = 0;
  virtual std::wstring TransRowCaption(int row) = 0;
  virtual void AppendTransRow(const std::wstring& caption) = 0;
  // Pixel width of a text in the list's font, with room for one more character.
  virtual int TransTextWidth(const std::wstring& text) = 0;
  virtual void SetTransNeeded(uint64_t bytes) = 0;
  virtual void SetTransCountText(const std::wstring& text) = 0;
  virtual void SetTransColumnWidth(int width) = 0;
  // A play list longer than the import takes: its first `limit` entries
  // were read and the rest left out.
  virtual void PlayListCut(int limit) { (void)limit; }
};

// Entries of one play list that an import reads; the rest is left out with
// a box. A player folder takes at most 512 files, and each entry costs file
// look-ups on the window thread.
constexpr int kPlayListEntryLimit = 10000;

class TransFiles {
 public:
  virtual ~TransFiles() = default;
  virtual bool IsFile(const std::wstring& path) = 0;
  virtual int64_t FileSize(const std::wstring& path) = 0;  // -1 when it cannot be opened
  virtual bool IsCdTrack(const std::wstring& path) = 0;    // ".cda" on a CD-ROM drive
  virtual std::wstring MpegInfo(const std::wstring& path) = 0;  // "" unless an MP3 file with details
  virtual bool ReadWhole(const std::wstring& path, std::string& bytes) = 0;
  virtual std::wstring FromAnsi(const std::string& text) = 0;
  // The path as the M3U file spells it in the ANSI code page: "" when it
  // cannot be spelled (not even by its short path).
  virtual std::string ToAnsi(const std::wstring& text) = 0;
  // A path with short (8.3) names in it, in its long form; the path as it
  // is when it has none or names no file.
  virtual std::wstring LongPath(const std::wstring& path) { return path; }
};

class TransferList {
 public:
  TransferList(TransListView& view, TransFiles& files) : view_(view), files_(files) {}

  // The widest drawn row text found by the last RefreshSize: the column's width.
  int TransColumnWidth = 0;
  // Entries of one play list an import reads (non-empty lines).
  int PlayListEntryLimit = kPlayListEntryLimit;

  enum AddResult { kSkipped, kAdded, kPlayList };
  // Adds one PC file, or the entries of a play list. Unreadable files, CD
  // tracks and names already in the list (whatever their folder) are left
  // out without a message.
  AddResult AddFile(const std::wstring& path);
  // Appends the entries of an M3U file: missing files, CD tracks, nested play
  // lists and names already in the list are left out.
  void LoadM3U(const std::wstring& m3uPath);
  // True when a row's file name equals `name`, without regard to case.
  bool FindSameName(const std::wstring& name);
  // Renews the needed bytes (each file in whole clusters; plain bytes while
  // the cluster size is 0), the row count and the column width.
  void RefreshSize(uint32_t clusterSize, const NumberStyle& style);
  // The rows' paths, in list order.
  std::vector<std::wstring> Paths();
  // The list as an M3U play list.
  std::string M3UBytes();

 private:
  void AppendFile(const std::wstring& path, int64_t size);
  // The rows' file names, upper-cased, for the duplicate check of an import.
  std::unordered_set<std::wstring> RowNames();
  TransListView& view_;
  TransFiles& files_;
};

}  // namespace dovrel
