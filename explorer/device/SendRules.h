// Sending PC files to the player's current folder: the folder's rules (file
// limit, accepted types), the overwrite question with its free-space credit,
// the transfer itself and the row it leaves in the device list. The main
// window supplies boxes, rows and the transfer dialog through SendView.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dovrel {

// Result codes of one file.
enum SendResult : int {
  kSent = 1,
  kSkipped = 2,         // unreadable, refused type, too large, or overwrite declined
  kFolderFull = -1,     // the batch stops
  kNoRoom = -2,         // the batch stops
  kSendFailed = -3,     // the transfer failed or was cancelled; the batch stops
};

// The player's file system keeps sizes in 32 bits.
constexpr uint64_t kLargestDeviceFile = 0xFFFFFFFFull;

class SendView {
 public:
  virtual ~SendView() = default;
  virtual int Folder() = 0;  // the folder button that is down
  virtual int RowCount() = 0;
  virtual std::wstring RowName(int row) = 0;  // the name as the player lists it
  virtual uint64_t RowBytes(int row) = 0;
  virtual bool IsVoiceFile(const std::wstring& path) = 0;
  virtual uint64_t DeviceFree() = 0;
  // The player's cluster size in bytes; files take whole clusters. 0 when
  // unknown: sizes are then compared in bytes.
  virtual uint32_t DeviceClusterSize() { return 0; }
  // Lists the player's folder again into the rows (the rows may be older
  // than the player's files); false when the player could not be read
  // (the device pane has said so).
  virtual bool ReadRowsAgain() = 0;
  virtual void ForceFront() = 0;
  virtual void Information(const std::wstring& text) = 0;
  virtual void Warning(const std::wstring& text) = 0;
  virtual bool AskOverwrite(const std::wstring& text) = 0;  // Yes answers true
  // Runs the transfer dialog: the PC file goes to the player under
  // deviceName. True when the copy succeeded.
  virtual bool Transfer(const std::wstring& path, const std::wstring& deviceName) = 0;
  virtual void AppendRow(const std::wstring& name, uint64_t bytes) = 0;  // selected, last
  virtual void ReplaceRow(int row, const std::wstring& name, uint64_t bytes) = 0;  // selected, shown
};

// What a batch did.
struct SendBatch {
  int transferCount = 0;             // files sent
  int dialogsRun = 0;                // transfer dialogs opened (sent or not)
  std::vector<std::wstring> sent;    // the names of the sent files, for the selection
  int lastResult = 0;
};

class Sender {
 public:
  explicit Sender(SendView& view) : view_(view) {}

  // One file; size -1 when it cannot be read.
  int AddItem(const std::wstring& path, int64_t size);
  // Files in order until one stops the batch; sizeOf reads each size.
  SendBatch SendAll(const std::vector<std::wstring>& paths, const std::function<int64_t(const std::wstring&)>& sizeOf);

 private:
  SendView& view_;
  int dialogsRun_ = 0;
};

// Whether a file of `bytes` fits in `freeBytes` of the player, counted in
// whole clusters, when it replaces a file of `replacedBytes` (0 when it
// replaces none). Without a cluster size, in bytes.
bool FitsOnPlayer(uint64_t bytes, uint64_t replacedBytes, uint64_t freeBytes, uint32_t clusterSize);

// The extension with its dot, or "" (a dot inside a folder name is no extension).
std::wstring ExtensionOf(const std::wstring& path);
// Device names compared the explorer's way: letters without regard to case,
// every other character as it is.
std::wstring UpperName(const std::wstring& name);
bool SameDeviceName(const std::wstring& a, const std::wstring& b);

// The texts of the boxes.
std::wstring VoiceOnlyText(const std::wstring& fileName);
std::wstring MusicOnlyText(const std::wstring& fileName);
std::wstring DataOnlyText(const std::wstring& fileName);
std::wstring TooLargeText(const std::wstring& fileName);
std::wstring OverwriteText(const std::wstring& fileName);
extern const wchar_t kMusicFullText[];
extern const wchar_t kFolderFullText[];
extern const wchar_t kNoRoomText[];
extern const wchar_t kOverwriteCaption[];

}  // namespace dovrel
