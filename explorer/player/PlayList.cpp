#include "player/PlayList.h"

#include <cstddef>

#include "transfer/M3uFiles.h"
#include "transfer/TransferList.h"

namespace dovrel {

namespace {

// Lower-cases ASCII letters only: names in code page 932 stay as they are.
std::wstring AsciiLower(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return s;
}

std::wstring LowerExt(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/:");
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  return AsciiLower(path.substr(dot));
}

// A line whose bytes end in ".mp3", ".mp2" or ".wav", in any case. A "."
// is never a trail byte of the ANSI code pages nor of UTF-8, so the bytes
// tell what the line's text would.
bool EndsInPlayableExt(std::string_view line) {
  if (line.size() < 4 || line[line.size() - 4] != '.') return false;
  std::string ext(line.substr(line.size() - 3));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "mp3" || ext == "mp2" || ext == "wav";
}

}  // namespace

bool IsPlayableExt(const std::wstring& path) {
  std::wstring e = LowerExt(path);
  return e == L".mp3" || e == L".mp2" || e == L".wav" || e == L".m3u";
}

bool IsCDATrack(const std::wstring& path) { return LowerExt(path) == L".cda"; }

int CDTrackIndex(const std::wstring& path) {
  std::wstring name = NameOf(path);
  if (name.size() < 7) return 0;
  wchar_t a = name[5], b = name[6];
  if (a < L'0' || a > L'9' || b < L'0' || b > L'9') return 0;
  return (a - L'0') * 10 + (b - L'0') - 1;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\:");
  return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

std::wstring NameOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\:");
  return p == std::wstring::npos ? path : path.substr(p + 1);
}

std::wstring TrackTitle(int index, int count, const std::wstring& path) {
  return L"[" + std::to_wstring(index + 1) + L"-" + std::to_wstring(count) + L"] " + NameOf(path);
}

std::vector<std::string> TextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
    if (i > start) lines.push_back(bytes.substr(start, i - start));
    if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

PlayList::PlayList(PlayerHost& host) : EntryLimit(kPlayListEntryLimit), host_(host) {}

void PlayList::Clear() {
  CancelSeek();
  Entries.clear();
  unchecked_.clear();
  selected_.clear();
  cut_ = cutTold_ = false;
}

bool PlayList::Playable(const std::wstring& path) {
  // A list file is never a track, whatever its bytes: the UTF-16 mark
  // FF FE, say, reads as the header of an MPEG Layer I frame.
  return !IsM3UPath(path) && (host_.IsMpegFile(path) || host_.IsWaveFile(path));
}

bool PlayList::Append(const std::wstring& path) {
  if (Full(Entries)) {
    cut_ = true;
    return false;
  }
  Entries.push_back(path);
  return true;
}

void PlayList::TellCut() {
  if (cut_ && !cutTold_) {
    cutTold_ = true;
    host_.PlayListCut(EntryLimit);
  }
  cut_ = false;
}

bool PlayList::LoadM3U(const std::wstring& m3uPath, std::vector<std::wstring>& list) {
  return !m3uPath.empty() && host_.IsFile(m3uPath) && ReadM3U(m3uPath, list, size_t(EntryLimit));
}

bool PlayList::ReadM3U(const std::wstring& m3uPath, std::vector<std::wstring>& list, size_t limit) {
  std::string bytes;
  bool cut = false;
  if (!host_.ReadListText(m3uPath, bytes, cut)) return false;
  const size_t before = list.size();
  ForEachM3UPath(
      bytes, m3uPath, [this](const std::string& s) { return host_.FromAnsi(s); },
      [&](const std::wstring& path) {
        // Play lists are never read recursively; lines that cannot be
        // entries cost nothing and never count.
        if (!IsPlayableExt(path) || IsM3UPath(path)) return true;
        if (list.size() >= limit) {
          cut = true;
          return false;
        }
        unchecked_.insert(path);
        list.push_back(path);
        return true;
      },
      EndsInPlayableExt);
  if (cut) cut_ = true;
  return list.size() > before;
}

void PlayList::Seek(int index, std::function<void(bool found)> then) {
  seekIndex_ = index;
  seekThen_ = std::move(then);
  CheckSome();
}

void PlayList::CheckMore() {
  if (seekThen_) CheckSome();
}

bool PlayList::CheckEntry(size_t index, bool& readList) {
  readList = false;
  const std::wstring path = Entries[index];
  const bool selected = selected_.erase(path) > 0;
  const bool exists = host_.IsFile(path);
  if (exists && Playable(path)) {
    unchecked_.erase(path);
    return true;
  }
  Entries.erase(Entries.begin() + std::ptrdiff_t(index));
  if (selected && exists) {
    // A play list, or a file with a playable name that is neither MPEG nor
    // WAV: read as a play list, with room for what comes before it.
    std::vector<std::wstring> listed;
    readList = true;
    ReadM3U(path, listed, index < size_t(EntryLimit) ? size_t(EntryLimit) - index : 0);
    Entries.insert(Entries.begin() + std::ptrdiff_t(index), listed.begin(), listed.end());
    // Its entries take the room of the files selected after it.
    KeepToLimit();
    TellCut();
  }
  return false;
}

void PlayList::KeepToLimit() {
  if (Count() <= EntryLimit) return;
  for (size_t i = size_t(EntryLimit); i < Entries.size(); ++i) selected_.erase(Entries[i]);
  Entries.resize(size_t(EntryLimit));
  cut_ = true;
}

void PlayList::CheckSome() {
  const int index = seekIndex_;
  bool found = false;
  if (index >= 0 && index < Count()) {
    for (int checks = 0; index < Count();) {
      if (!Unchecked(Entries[size_t(index)])) {
        found = true;
        break;
      }
      if (checks++ == kChecksAtOnce) break;
      bool readList = false;
      if (CheckEntry(size_t(index), readList)) {
        found = true;
        break;
      }
      // A list may be long to read: one in a go.
      if (readList) break;
    }
    if (!found && index < Count()) {
      // More to check: the rest when the window has had its turn.
      host_.CheckLater();
      return;
    }
  }
  std::function<void(bool)> then = std::move(seekThen_);
  seekThen_ = nullptr;
  if (then) then(found);
}

void PlayList::OpenWhenReady(int index, std::function<void(bool opened)> then) {
  if (index < 0 || index >= Count()) {
    then(OpenTrack(index));
    return;
  }
  Seek(index, [this, index, then = std::move(then)](bool found) {
    if (!found) {
      // The list's entries from here on can none of them be played.
      host_.ClearFileSources();
      NoTrack();
      then(false);
      return;
    }
    then(OpenTrack(index));
  });
}

void PlayList::BuildFromSelection(const std::wstring& folder, const std::vector<std::wstring>& names) {
  if (names.empty()) return;
  CancelSeek();
  // Each click in the PC pane builds the list, a double-click twice: what
  // was left out of a selection is told when it is new.
  if (folder != builtFolder_ || names != builtNames_) {
    builtFolder_ = folder;
    builtNames_ = names;
    cutTold_ = false;
  }
  std::vector<std::wstring> old = std::move(Entries);
  std::unordered_set<std::wstring> oldUnchecked = std::move(unchecked_), oldSelected = std::move(selected_);
  PlayIndex = 0;
  Entries.clear();
  unchecked_.clear();
  selected_.clear();
  cut_ = false;
  // The files are not looked into here: the window would not answer while
  // thousands of them were. Each is checked when its turn comes, as an
  // entry of a play list is, and counts meanwhile as one. The first few
  // play lists are read now, so that a folder's list counts its entries.
  int cdFolder = -1;  // whether the folder is on a CD-ROM drive, once asked
  int lists = 0;
  for (const std::wstring& name : names) {
    const std::wstring path = folder + name;
    bool cdTrack = false;
    if (IsCDATrack(path)) {
      if (cdFolder < 0) cdFolder = host_.IsOnCdRomDrive(folder) ? 1 : 0;
      cdTrack = cdFolder == 1;
    }
    if (!cdTrack && !IsPlayableExt(path)) continue;
    if (Full(Entries)) {
      cut_ = true;
      break;
    }
    if (cdTrack) {
      // A CD's tracks are few, and their files tell nothing more.
      if (host_.IsFile(path)) Entries.push_back(path);
    } else if (!IsM3UPath(path) || lists++ >= kListsAtOnce || !LoadM3U(path, Entries)) {
      // A play list that gave nothing may still be MPEG or WAV data.
      Entries.push_back(path);
      selected_.insert(path);
    }
  }
  TellCut();
  Seek(0, [this, old = std::move(old), oldUnchecked = std::move(oldUnchecked),
           oldSelected = std::move(oldSelected)](bool found) mutable {
    if (!found) {
      Entries = std::move(old);
      unchecked_ = std::move(oldUnchecked);
      selected_ = std::move(oldSelected);
      return;
    }
    // While playing, the current track goes on; the list's second entry
    // follows it.
    if (host_.OutputPlaying()) return;
    if (Entries.size() > 1 && !old.empty() && old.front() == Entries.front()) {
      // Same first entry: keep the source, renew the counter only.
      std::wstring title = host_.TitleText();
      size_t bracket = title.find(L']');
      std::wstring rest = bracket == std::wstring::npos ? title : title.substr(bracket);
      host_.SetTitleText(L"[" + std::to_wstring(PlayIndex + 1) + L"-" + std::to_wstring(Count()) + rest);
      return;
    }
    // Show the first entry's information; Play opens it again.
    OpenTrack(0);
    host_.ClearFileSources();
  });
}

bool PlayList::Add(const std::wstring& path) {
  const bool cdTrack = IsCDATrack(path) && host_.IsOnCdRomDrive(path);
  if (path.empty() || !host_.IsFile(path) || (!cdTrack && !IsPlayableExt(path))) return false;
  const bool added = cdTrack || Playable(path) ? Append(path) : LoadM3U(path, Entries);
  TellCut();
  return added;
}

bool PlayList::OpenCommandLineFile(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return false;  // a switch, not a file
  if (path.empty() || !IsPlayableExt(path) || !host_.IsFile(path)) return false;
  PlayIndex = 0;
  Clear();
  host_.ClearFileSources();
  if (Playable(path))
    Entries.push_back(path);
  else
    LoadM3U(path, Entries);
  TellCut();
  OpenWhenReady(0, [](bool) {});
  return Count() > 0;
}

void PlayList::NoTrack() {
  host_.UseNoSource();  // never replay the previous source under this title
  host_.ShowTrackInfo();
}

bool PlayList::OpenTrack(int index) {
  host_.ClearFileSources();
  if (index < 0 || index >= Count()) {
    host_.ShowTrackInfo();
    return true;
  }
  const std::wstring path = Entries[size_t(index)];
  if (IsCDATrack(path)) {
    if (host_.UseCdTrack(path)) {
      host_.ResetPlayPositions();
      host_.ShowTrackInfo();
      return true;
    }
    NoTrack();
    host_.ShowCdDrive(path);
    return false;
  }
  // An entry of a play list that was not sought is checked here, alone.
  bool result = true;
  if (path.empty() || IsM3UPath(path) || !host_.IsFile(path)) {
    result = false;
  } else if (host_.IsMpegFile(path)) {
    host_.UseMpegSource(path);
  } else if (host_.IsWaveFile(path)) {
    host_.UseWaveSource(path);
  } else {
    result = false;  // changed since it was added
  }
  if (!result) {
    NoTrack();
    return false;
  }
  unchecked_.erase(path);
  selected_.erase(path);
  host_.ResetPlayPositions();
  host_.ShowTrackInfo();
  return true;
}

}  // namespace dovrel
