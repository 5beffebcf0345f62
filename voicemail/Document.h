// The recording document: the working file of voice blocks in DATA, its
// scratch file, the block position model shared by the position bar, the
// time digits and the status bar, and the file work of insertions and cuts.
//
// Nothing here touches a window: the main form reads the numbers and shows
// them. Paths are std::filesystem paths (UTF-16 on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace pellori {

namespace fs = std::filesystem;

constexpr int kBlockBytes = 512;
constexpr int kTrackMax = 32760;  // the position bar's range is 0 .. kTrackMax
constexpr int kLastWorkNumber = 999;

// Voice modes of the working data.
enum VoiceMode : uint8_t { ModeSP = 0, ModeHQ = 1, ModeSHQ = 2 };

// Blocks one skip command moves: about five seconds in every mode.
int SkipStep(int mode);

// Nearest integer of num / den, a half going to the even neighbour; den > 0.
int64_t RoundRatio(int64_t num, int64_t den);

// Whole seconds that n blocks of the mode play: 0.64 s, 0.51 s or 0.28 s each.
int64_t BlockSeconds(int64_t blocks, int mode);
// Whole seconds that a file of this many bytes plays.
int64_t ByteSeconds(int64_t bytes, int mode);

// Position bar <-> block index; the bar stands for the whole working file.
// A total of 0 bytes answers 0 either way.
int64_t BlockFromTrackPos(int64_t trackPos, int64_t totalBytes, int trackMax = kTrackMax);
int64_t TrackPosFromBlock(int64_t block, int64_t totalBytes, int trackMax = kTrackMax);
// Where a click at pixel x of the bar puts its thumb.
int TrackPosFromClick(int x, int trackMax = kTrackMax);

// The block index after a skip forward or back from `block`.
int64_t SkipForward(int64_t block, int64_t totalBytes, int mode);
int64_t SkipBack(int64_t block, int mode);

// Hours, minutes, seconds of a time in seconds, as the digits show them
// (hours of 100 and more modulo 100); Two() gives "07".
struct Clock {
  int hours, minutes, seconds;
};
Clock SplitSeconds(int64_t seconds);
std::wstring Two(int value);

// "파일 크기 <k>KB" with the size in KB rounded up.
std::wstring SizeText(int64_t bytes);
// "SP", "HQ" or "SHQ" (any other value).
std::wstring ModeText(int mode);

// The working pair DATA\vdataN.tmp and DATA\recN.tmp: the first N from 1
// whose vdata file does not exist; N = 999 is taken even when it exists.
struct WorkFiles {
  int number;
  fs::path work;
  fs::path scratch;
};
WorkFiles ChooseWorkFiles(const fs::path& dataDir);

bool FileExists(const fs::path& p);
// A self-playing voice file by its name: the extension ".exe" in any case.
bool IsPlayerName(const std::wstring& name);
// Length in bytes, or -1 when the file cannot be read.
int64_t FileLength(const fs::path& p);

// File copies in pieces of 4096 bytes. Each answers true only when every
// byte it meant to copy reached the target (a full disk, a target that
// cannot be made or a source that cannot be read answer false).
// `busy` runs around the copy (the form shows the hourglass cursor).
using BusyScope = std::function<void(bool busy)>;
bool CopyFileHead(const fs::path& source, const fs::path& target, int64_t n, const BusyScope& busy = {});
bool CopyFileTail(const fs::path& source, const fs::path& target, int64_t offset, const BusyScope& busy = {});
bool AppendFile(const fs::path& source, std::FILE* target, const BusyScope& busy = {});

// Opens a file with a C mode string ("rb", "r+b", "wb") on every platform.
std::FILE* OpenFile(const fs::path& p, const char* mode);
// Closes a file that was written: true only when its last bytes reached the
// disk (the flush) and the close succeeded. A null file answers false.
bool CloseWritten(std::FILE* f);

// Why a file operation of the document did not happen.
enum class FileResult { Done, Nothing, CopyFailed, ReplaceFailed, OpenFailed, WriteFailed };

// How the end of a recording left the working file.
struct InsertionResult {
  int64_t oldBytes = 0;  // what the document held before the recording
  int32_t recorded = 0;  // new blocks that reached the file while recording
  int32_t kept = 0;      // the first of them, now between the old blocks
  // The old blocks are all there, in order, around the kept ones. False
  // only when even that could not be written back.
  bool oldWhole = true;
};

// The document's file state. One per process, owned by the main form.
class Document {
 public:
  Document() = default;
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void SetFiles(const WorkFiles& files) { files_ = files; }
  const fs::path& WorkFileName() const { return files_.work; }
  const fs::path& ScratchFileName() const { return files_.scratch; }
  // Makes the working file empty (at start).
  bool CreateEmptyWorkFile();
  bool WorkFileExists() const { return FileExists(files_.work); }
  // The bytes of voice data the document holds: what its working file held
  // after the document's own last change of it (0 without a working file).
  int64_t Holds() const { return holds_; }
  // Whether the working file still holds exactly that (a missing one counts
  // as empty): false when something else cut, emptied or removed it, and
  // for good once the document's files were removed at the close.
  bool WorkFileWhole() const;
  // The working file as it now stands is the document (after a change the
  // document did not make itself).
  void AcceptWorkFile();

  // ---- open: the working file becomes the bytes of `source` from `offset`
  // on. They are copied to the scratch file first, which replaces the
  // working file only when the copy is whole; otherwise the working file
  // stays as it was (the document it holds is not lost) and the answer says
  // why. A source that does not exist gives an empty document.
  FileResult Load(const fs::path& source, int64_t offset, const BusyScope& busy = {});

  uint8_t CurMode = ModeHQ;
  bool Modified = false;
  bool OutFileStale = true;
  int32_t FrameCount = 0;   // the position as a block index
  int32_t TailPos = -1;     // where a recording is inserted; -1: none existed
  int32_t RecFrames = 0;    // the block just after those recorded so far
  int32_t TotalBytes = 0;   // the size last shown
  int32_t TotalSeconds = 0; // the total time last shown

  // ---- cuts, at a whole block (offset = block index x 512). The working
  // file is replaced only once its kept part was copied whole; otherwise it
  // stays as it was and the answer says why.
  FileResult CutAfter(int64_t offset, const BusyScope& busy = {});
  FileResult CutBefore(int64_t offset, const BusyScope& busy = {});

  // ---- insertion of a recording at `offset`, in three steps.
  // Before the input device opens: saves the tail from the offset on in the
  // scratch file (TailPos := offset), or marks a new working file (TailPos
  // := -1) when none exists. False: the tail could not be saved; the device
  // must not be opened.
  bool PrepareInsertion(int64_t offset, const BusyScope& busy = {});
  // After the device opened: creates the working file, or opens it at TailPos.
  bool OpenForRecording();
  // One recorded block, written at the current position over the old data
  // (which the scratch file holds).
  bool WriteBlock(const void* block);
  // The end of a recording: the saved tail goes back behind the new blocks
  // and the file is closed. When the disk has no room for all of them, the
  // recording is cut to the blocks that fit (none, perhaps) and the tail is
  // written back behind those: the old recording always comes back whole.
  InsertionResult CompleteInsertion(const BusyScope& busy = {});

  // ---- playback reading
  bool OpenForPlayback(int64_t offset);
  // Up to 512 bytes at the current position; answers the count read.
  size_t ReadBlock(void* block);
  bool Seek(int64_t offset);
  bool IsOpen() const { return file_ != nullptr; }
  void Close();

  // New: the working file is removed; the next recording makes it again.
  void DeleteWorkFile();
  // Closing: both files go, and the document with them: nothing is saved
  // from it afterwards.
  void DeleteFiles();
  bool FilesRemoved() const { return removed_; }

 private:
  // The scratch file in place of the working file when `copied` is true
  // (the copy into it was whole); otherwise nothing changes.
  FileResult ReplaceWorkWithScratch(bool copied);
  WorkFiles files_{0, {}, {}};
  std::FILE* file_ = nullptr;
  int64_t holds_ = 0;
  bool removed_ = false;  // DeleteFiles ran
  int64_t oldBytes_ = 0;  // the working file's length when the insertion began
  int32_t recorded_ = 0;  // blocks written since the working file was opened for recording
};

}  // namespace pellori
