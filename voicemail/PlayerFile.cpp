#include "PlayerFile.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "VoiceFiles.h"
#include "vcl/sysutils.h"

namespace pellori {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'T', 'O', 'D', 'F', '\0'};
constexpr int kLastNumber = 999;

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A free name beside `target` for writing its new content: "~name.tmp", or
// "~name.N.tmp" when that is taken. A "~name.tmp" that is there already was
// left by a save of this target that never ended (the program was killed):
// it goes, unless something holds it.
fs::path TempBeside(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::wstring name = target.filename().wstring();
  fs::path temp = TemporaryFileFor(target.wstring());
  std::error_code ec;
  if (fs::is_regular_file(temp, ec)) fs::remove(temp, ec);
  for (int n = 1; Exists(temp) && n <= kLastNumber; ++n)
    temp = folder / (L"~" + name + L"." + std::to_wstring(n) + L".tmp");
  return temp;
}

// Writes a new `target` through a temporary file beside it: `write` fills
// the open file; the old target is replaced only when every byte reached
// the disk.
template <typename Write>
bool WriteThroughTemp(const fs::path& target, Write&& write) {
  const fs::path temp = TempBeside(target);
  std::FILE* out = OpenFile(temp, "wb");
  if (!out) return false;
  bool ok = write(out);
  ok = CloseWritten(out) && ok;
  if (ok) ok = ReplaceWithTemp(temp, target);
  if (!ok) {
    std::error_code ec;
    fs::remove(temp, ec);
  }
  return ok;
}

}  // namespace

PlayerExeHeader MakePlayerHeader(uint8_t mode, const EffectSettings& effect) {
  PlayerExeHeader h{};
  std::memcpy(h.Magic, kMagic, sizeof h.Magic);
  h.Mode = mode;
  h.Reserved = kPlayerReserved;
  h.EffectIndex = static_cast<uint8_t>(std::clamp(effect.index, 0, kLastEffect));
  h.EffectSlider = static_cast<uint8_t>(std::clamp(effect.slider, 0, kLastSlider));
  return h;
}

bool ProbeVoiceFile(const fs::path& path, bool withHeader, uint8_t& mode) {
  if (!withHeader) return ProbeVoiceFile(path, mode);
  if (!FileExists(path)) return false;
  std::FILE* in = OpenFile(path, "rb");
  if (!in) return false;
  unsigned char head[kPlayerHeaderBytes] = {};
  const bool read = std::fseek(in, static_cast<long>(kPlayerBytes), SEEK_SET) == 0 &&
                    std::fread(head, 1, sizeof head, in) == sizeof head;
  std::fclose(in);
  if (!read || std::memcmp(head, kMagic, 7) != 0) return false;
  const uint8_t m = head[offsetof(PlayerExeHeader, Mode)];
  if (m >= 3) return false;
  mode = m;
  return true;
}

namespace {
// The effect stored in a self-playing file, limited to the dialog's ranges;
// the default effect when it cannot be read.
EffectSettings StoredEffect(const fs::path& source, bool withHeader) {
  EffectSettings effect;
  if (withHeader && FileExists(source)) {
    PlayerExeHeader h{};
    if (std::FILE* in = OpenFile(source, "rb")) {
      if (std::fseek(in, static_cast<long>(kPlayerBytes), SEEK_SET) == 0 && std::fread(&h, 1, sizeof h, in) == sizeof h) {
        effect.index = std::min<int>(h.EffectIndex, kLastEffect);
        effect.slider = std::min<int>(h.EffectSlider, kLastSlider);
      }
      std::fclose(in);
    }
  }
  return effect;
}
}  // namespace

bool LoadVoiceFile(const fs::path& source, const fs::path& target, bool withHeader, EffectSettings& effect,
                   const BusyScope& busy) {
  effect = StoredEffect(source, withHeader);
  return CopyFileTail(source, target, withHeader ? kPlayerDataOffset : 0, busy);
}

bool LoadVoiceFile(const fs::path& source, Document& doc, bool withHeader, EffectSettings& effect,
                   const BusyScope& busy) {
  effect = StoredEffect(source, withHeader);
  return doc.Load(source, withHeader ? kPlayerDataOffset : 0, busy) == FileResult::Done;
}

bool PlayerFileUsable(const fs::path& player) { return FileExists(player) && FileLength(player) == kPlayerBytes; }

bool IsFileOpenable(const fs::path& path) {
  if (IsReadOnlyFile(path.wstring())) return false;
  std::FILE* f = OpenFile(path, "r+b");
  if (!f) return false;
  std::fclose(f);
  return true;
}

fs::path FindOutgoingName(const fs::path& dataDir, const wchar_t* ext) {
  fs::path name = dataDir / (std::wstring(L"Voice") + ext);
  for (int n = 1; n <= kLastNumber; ++n) {
    if (!FileExists(name) || IsFileOpenable(name)) return name;
    name = dataDir / (L"Voice" + std::to_wstring(n) + ext);
  }
  return name;
}

fs::path ChooseTempName(const fs::path& dataDir) {
  fs::path name;
  for (int n = 1; n <= kLastNumber; ++n) {
    name = dataDir / (L"temp" + std::to_wstring(n) + L".tmp");
    if (!Exists(name)) break;
  }
  return name;
}

bool SaveVoiceCopy(const fs::path& source, const fs::path& target, int64_t bytes, const BusyScope& busy) {
  // Less (or more) than the recording holds is no copy of it: the target
  // keeps what it has.
  const int64_t length = FileExists(source) ? FileLength(source) : 0;
  if (length != bytes) return false;
  return WriteThroughTemp(target, [&](std::FILE* out) { return bytes == 0 || AppendFile(source, out, busy); });
}

bool BuildPlayerExe(const fs::path& player, const fs::path& data, const fs::path& target,
                    const PlayerExeHeader& header, const BusyScope& busy) {
  return WriteThroughTemp(target, [&](std::FILE* out) {
    return AppendFile(player, out, busy) && std::fwrite(&header, 1, sizeof header, out) == sizeof header &&
           AppendFile(data, out, busy);
  });
}

bool ReplaceWithTemp(const fs::path& temp, const fs::path& target) {
  if (IsReadOnlyFile(target.wstring())) return false;
#ifdef _WIN32
  return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(temp.c_str(), target.c_str()) == 0;
#endif
}

}  // namespace pellori
