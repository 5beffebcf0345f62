// The player's play list: which files it accepts, how M3U play lists are
// read, how the list follows the PC selection, drops and the command line,
// and how an entry becomes the source of the sound chain. The files, the
// sources and the display are reached through PlayerHost, so that all of it
// runs without Windows.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace dovrel {

// ".mp3", ".mp2", ".wav" or ".m3u", in any case.
bool IsPlayableExt(const std::wstring& path);
// ".cda", in any case: an audio-CD track as the shell shows it.
bool IsCDATrack(const std::wstring& path);
// Characters 6 and 7 (from 1) of the file name as a number, minus 1; 0 when
// they are not two digits. Track05.cda gives 4.
int CDTrackIndex(const std::wstring& path);
// The folder part of a path with its trailing backslash, or empty.
std::wstring FolderOf(const std::wstring& path);
// The name after the last backslash.
std::wstring NameOf(const std::wstring& path);
// The title shown for entry `index` of `count`: "[2-5] song.mp3".
std::wstring TrackTitle(int index, int count, const std::wstring& path);
// The lines of a text file as written by any editor: CR LF, LF or CR ends
// a line; empty lines are left out.
std::vector<std::string> TextLines(const std::string& bytes);

class PlayerHost {
 public:
  virtual ~PlayerHost() = default;
  // Files.
  virtual bool IsFile(const std::wstring& path) = 0;
  virtual bool IsMpegFile(const std::wstring& path) = 0;
  virtual bool IsWaveFile(const std::wstring& path) = 0;
  // A list file's text as ReadListLines takes it (its lines that may be
  // entries, and `cut` set when some were left out), or false when it
  // cannot be read.
  virtual bool ReadListText(const std::wstring& path, std::string& bytes, bool& cut) = 0;
  // Lines of M3U files without a mark are in the ANSI code page.
  virtual std::wstring FromAnsi(const std::string& text) = 0;
  // The chain's sources.
  virtual void ClearFileSources() = 0;           // both file names emptied
  virtual void UseMpegSource(const std::wstring& path) = 0;
  virtual void UseWaveSource(const std::wstring& path) = 0;
  virtual void UseNoSource() = 0;                // the converter has no input
  virtual void ResetPlayPositions() = 0;         // PlayPos and LastOutPos
  virtual void ShowTrackInfo() = 0;
  virtual bool OutputPlaying() = 0;
  // The scrolling title.
  virtual std::wstring TitleText() = 0;
  virtual void SetTitleText(const std::wstring& text) = 0;
  // Audio-CD tracks (a host without CD drives keeps these).
  // The drive of `path` is a CD-ROM drive.
  virtual bool IsOnCdRomDrive(const std::wstring& /*path*/) { return false; }
  // Makes the CD reader the source, with the whole track that `path` names
  // as its range; false when that track cannot be played (no disc, the
  // door open, no such track, a data track).
  virtual bool UseCdTrack(const std::wstring& /*path*/) { return false; }
  // After a refused track: shows the CD drive in the PC pane.
  virtual void ShowCdDrive(const std::wstring& /*path*/) {}
  // Calls the list's CheckMore once more, later on this thread, when the
  // window has answered its input and painted.
  virtual void CheckLater() = 0;
  // Entries were left out: the list takes `limit` entries at most, and
  // of a play list what ReadListLines takes.
  virtual void PlayListCut(int limit) = 0;
};

class PlayList {
 public:
  explicit PlayList(PlayerHost& host);

  // Entries of play lists checked in one go on the window thread; a list
  // of missing files costs about 30 us an entry.
  static constexpr int kChecksAtOnce = 32;
  // Play lists of a selection read while the list is built from it; those
  // after them are read when their turn comes.
  static constexpr int kListsAtOnce = 4;

  std::vector<std::wstring> Entries;
  int PlayIndex = 0;
  // Entries the list takes: as many as the transfer list takes of one play
  // list.
  int EntryLimit;

  int Count() const { return int(Entries.size()); }
  void Clear();

  // Appends the entries of an M3U file with a playable name to `list`; true
  // when at least one was added. Paths are read as M3UPaths reads them;
  // comments and nested play lists are skipped. The files are not opened
  // here: a list may name thousands of them. Each is checked when it is
  // about to be played (Seek). Entries past EntryLimit in `list`, and the
  // lines ReadListLines leaves out of a long file, are left out; the
  // operation that read the file says so.
  bool LoadM3U(const std::wstring& m3uPath, std::vector<std::wstring>& list);
  // Looks for entry `index` that can be played. Entries taken from a play
  // list or from the PC pane's selection are checked here, the first time
  // they come up: those that cannot be played (missing, or not MPEG or WAV)
  // are dropped, so that the next one moves up to `index`; a selected file
  // that is neither is read as a play list, and its entries take its place.
  // At most kChecksAtOnce of them are checked in one go, and at most one
  // read as a play list: what that leaves
  // open is checked from the host's later calls of CheckMore, as many at a
  // time. `then` learns whether entry `index` can be played, at once or from
  // such a call. A newer Seek, CancelSeek and every new list drop one that
  // waits.
  void Seek(int index, std::function<void(bool found)> then);
  // Seeks entry `index` and opens it (OpenTrack); when none is left from
  // there, there is no source, which the display shows. `then` learns
  // whether it opened.
  void OpenWhenReady(int index, std::function<void(bool opened)> then);
  void CheckMore();
  void CancelSeek() { seekThen_ = nullptr; }
  bool Seeking() const { return bool(seekThen_); }
  // Rebuilds the list from the PC pane's selection (`folder` ends in a
  // backslash). An empty result keeps the old list. A selection may hold
  // thousands of files: none is looked into here but the first
  // kListsAtOnce play lists, which are read. Each file is checked when its
  // turn comes (Seek), and played as checking them all at once would play
  // them, in the same order.
  void BuildFromSelection(const std::wstring& folder, const std::vector<std::wstring>& names);
  // Appends one path: an MPEG or WAV file, an audio-CD track on a CD-ROM
  // drive, or the entries of a play list.
  bool Add(const std::wstring& path);
  // A new list from a file named on the command line; opens its first entry
  // (once it is found). False when nothing of it can be played, as far as
  // the first go tells.
  bool OpenCommandLineFile(const std::wstring& path);
  // Opens entry `index` as the chain's source and shows its information.
  // False, with no source, when the entry cannot be played (any more).
  bool OpenTrack(int index);

 private:
  bool Playable(const std::wstring& path);
  bool Full(const std::vector<std::wstring>& list) const { return list.size() >= size_t(EntryLimit); }
  bool Unchecked(const std::wstring& path) const { return unchecked_.count(path) || selected_.count(path); }
  // Appends a checked entry while there is room.
  bool Append(const std::wstring& path);
  // LoadM3U of a file known to be there, with room for `limit` entries in
  // `list`.
  bool ReadM3U(const std::wstring& m3uPath, std::vector<std::wstring>& list, size_t limit);
  // Checks entry `index`, which was not checked yet: true when it can be
  // played and stays. Otherwise it is dropped, and when it was a selected
  // file, the entries it holds as a play list stand in its place, and
  // `readList` says so.
  bool CheckEntry(size_t index, bool& readList);
  // Entries past EntryLimit are left out.
  void KeepToLimit();
  // One go of the waiting Seek.
  void CheckSome();
  // No entry to play: no source, and the display says so.
  void NoTrack();
  // Tells the host that entries were left out, once for each list.
  void TellCut();
  PlayerHost& host_;
  // Paths taken from play lists that were not checked yet.
  std::unordered_set<std::wstring> unchecked_;
  // Selected files that were not checked yet.
  std::unordered_set<std::wstring> selected_;
  int seekIndex_ = 0;
  std::function<void(bool)> seekThen_;
  bool cut_ = false, cutTold_ = false;
  // The selection the list was built from last.
  std::wstring builtFolder_;
  std::vector<std::wstring> builtNames_;
};

}  // namespace dovrel
