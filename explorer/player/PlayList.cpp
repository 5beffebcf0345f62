#include "player/PlayList.h"

#include <cstddef>

#include "transfer/M3uFiles.h"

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

bool PlayList::Playable(const std::wstring& path) {
  return host_.IsMpegFile(path) || host_.IsWaveFile(path);
}

bool PlayList::LoadM3U(const std::wstring& m3uPath, std::vector<std::wstring>& list) {
  if (m3uPath.empty() || !host_.IsFile(m3uPath)) return false;
  std::string bytes;
  if (!host_.ReadWhole(m3uPath, bytes)) return false;
  const size_t before = list.size();
  std::vector<std::wstring> paths = M3UPaths(bytes, m3uPath, [this](const std::string& s) { return host_.FromAnsi(s); });
  list.reserve(before + paths.size());
  for (std::wstring& path : paths) {
    // Play lists are never read recursively.
    if (!IsPlayableExt(path) || IsM3UPath(path)) continue;
    unchecked_.insert(path);
    list.push_back(std::move(path));
  }
  return list.size() > before;
}

bool PlayList::Ready(int index) {
  if (index < 0 || index >= Count()) return false;
  size_t end = size_t(index);
  for (; end < Entries.size(); ++end) {
    const auto it = unchecked_.find(Entries[end]);
    if (it == unchecked_.end()) break;
    if (host_.IsFile(Entries[end]) && Playable(Entries[end])) {
      unchecked_.erase(it);
      break;
    }
  }
  Entries.erase(Entries.begin() + index, Entries.begin() + std::ptrdiff_t(end));
  return index < Count();
}

void PlayList::BuildFromSelection(const std::wstring& folder, const std::vector<std::wstring>& names) {
  if (names.empty()) return;
  std::vector<std::wstring> old = std::move(Entries);
  PlayIndex = 0;
  Entries.clear();
  for (const std::wstring& name : names) {
    const std::wstring path = folder + name;
    if (IsCDATrack(path) && host_.IsOnCdRomDrive(folder)) {
      if (host_.IsFile(path)) Entries.push_back(path);
      continue;
    }
    if (!IsPlayableExt(path) || !host_.IsFile(path)) continue;
    if (Playable(path))
      Entries.push_back(path);
    else
      LoadM3U(path, Entries);
  }
  if (!Ready(0)) {
    Entries = std::move(old);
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
}

bool PlayList::Add(const std::wstring& path) {
  if (IsCDATrack(path) && host_.IsOnCdRomDrive(path)) {
    if (path.empty() || !host_.IsFile(path)) return false;
    Entries.push_back(path);
    return true;
  }
  if (path.empty() || !IsPlayableExt(path) || !host_.IsFile(path)) return false;
  if (Playable(path)) {
    Entries.push_back(path);
    return true;
  }
  return LoadM3U(path, Entries);
}

bool PlayList::OpenCommandLineFile(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return false;  // a switch, not a file
  if (path.empty() || !IsPlayableExt(path) || !host_.IsFile(path)) return false;
  PlayIndex = 0;
  Entries.clear();
  host_.ClearFileSources();
  if (Playable(path))
    Entries.push_back(path);
  else
    LoadM3U(path, Entries);
  const int n = Ready(0) ? Count() : 0;
  OpenTrack(0);
  return n > 0;
}

bool PlayList::OpenTrack(int index) {
  host_.ClearFileSources();
  if (index < 0 || index >= Count()) {
    host_.ShowTrackInfo();
    return true;
  }
  if (!Ready(index)) {
    // The play list's entries from here on can none of them be played.
    host_.UseNoSource();
    host_.ShowTrackInfo();
    return false;
  }
  const std::wstring path = Entries[size_t(index)];
  if (IsCDATrack(path)) {
    if (host_.UseCdTrack(path)) {
      host_.ResetPlayPositions();
      host_.ShowTrackInfo();
      return true;
    }
    host_.UseNoSource();
    host_.ShowTrackInfo();
    host_.ShowCdDrive(path);
    return false;
  }
  bool result = true;
  if (path.empty() || !host_.IsFile(path)) {
    result = false;
  } else if (host_.IsMpegFile(path)) {
    host_.UseMpegSource(path);
  } else if (host_.IsWaveFile(path)) {
    host_.UseWaveSource(path);
  } else {
    result = false;  // changed since it was added
  }
  if (result)
    host_.ResetPlayPositions();
  else
    host_.UseNoSource();  // never replay the previous source under this title
  host_.ShowTrackInfo();
  return result;
}

}  // namespace dovrel
