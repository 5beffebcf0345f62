#include "device/SendRules.h"

#include "device/TransferRun.h"

#include <cwctype>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dovrel {

const wchar_t kMusicFullText[] = L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（512ﾌｧｲﾙ)";
const wchar_t kFolderFullText[] = L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（99ﾌｧｲﾙ)";
const wchar_t kNoRoomText[] = L"ﾌﾗｯｼｭﾒﾓﾘの空き容量が足りません。";
const wchar_t kOverwriteCaption[] = L"ファイルの上書きの確認";

namespace {

constexpr int kMusic = 4;
constexpr int kData = 5;

std::wstring CannotSend(const std::wstring& fileName) { return L"'" + fileName + L"'に送信できませんでした。\r"; }

}  // namespace

std::wstring VoiceOnlyText(const std::wstring& f) { return CannotSend(f) + L"(dvf対応のファイルだけダウンロードできます。)"; }
std::wstring MusicOnlyText(const std::wstring& f) {
  return CannotSend(f) + L"(MP3,WMA対応のファイルだけダウンロードできます。)";
}
std::wstring DataOnlyText(const std::wstring& f) { return CannotSend(f) + L"(Can not download MP3, WMA, DVF file.)"; }
std::wstring TooLargeText(const std::wstring& f) {
  return CannotSend(f) + L"(4GB以上のﾌｧｲﾙはﾀﾞｳﾝﾛｰﾄﾞできません。)";
}
std::wstring OverwriteText(const std::wstring& f) {
  return L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'" + f + L"'ﾌｧｲﾙが存在します。\r上書きしますか？";
}

std::wstring ExtensionOf(const std::wstring& path) {
  const std::wstring name = FileNameOf(path);
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? L"" : name.substr(dot);
}

std::wstring UpperName(const std::wstring& name) {
  std::wstring upper = name;
#ifdef _WIN32
  if (!upper.empty()) CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
#else
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
#endif
  return upper;
}

bool SameDeviceName(const std::wstring& a, const std::wstring& b) { return UpperName(a) == UpperName(b); }

bool FitsOnPlayer(uint64_t bytes, uint64_t replacedBytes, uint64_t freeBytes, uint32_t clusterSize) {
  if (clusterSize == 0) return bytes <= freeBytes + replacedBytes;
  // Files take whole clusters, and the free space counts only whole ones.
  auto clusters = [clusterSize](uint64_t n) { return (n + clusterSize - 1) / clusterSize; };
  return clusters(bytes) <= freeBytes / clusterSize + clusters(replacedBytes);
}

int Sender::AddItem(const std::wstring& path, int64_t size) {
  if (size < 0) return kSkipped;
  const std::wstring fileName = FileNameOf(path);
  const uint64_t bytes = static_cast<uint64_t>(size);

  // The rows may be older than the player: files put on it or taken off it
  // since would be counted wrong, or a file of this name overwritten without
  // the question. The player's own listing decides, and a player that
  // cannot be read gets nothing.
  if (!view_.ReadRowsAgain()) return kSendFailed;

  // The folder's row limit.
  const int folder = view_.Folder();
  const int rows = view_.RowCount();
  if (folder == kMusic ? rows > 511 : rows > 98) {
    view_.ForceFront();
    view_.Warning(folder == kMusic ? kMusicFullText : kFolderFullText);
    return kFolderFull;
  }

  // The folder's file types.
  const std::wstring ext = ExtensionOf(path);
  const std::wstring upperExt = UpperName(ext);
  std::wstring lowerExt = ext;
  for (auto& c : lowerExt) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  const bool music = upperExt == L".MP3" || upperExt == L".WMA";
  const bool voice = lowerExt == L".dvf";
  if (folder < kMusic) {
    if (!voice || !view_.IsVoiceFile(path)) {
      view_.ForceFront();
      view_.Information(VoiceOnlyText(fileName));
      return kSkipped;
    }
  } else if (folder == kMusic) {
    if (!music) {
      view_.ForceFront();
      view_.Information(MusicOnlyText(fileName));
      return kSkipped;
    }
  } else if (folder == kData && (music || voice)) {
    view_.ForceFront();
    view_.Information(DataOnlyText(fileName));
    return kSkipped;
  }

  // The player keeps sizes in 32 bits: a larger file would arrive damaged.
  if (bytes > kLargestDeviceFile) {
    view_.ForceFront();
    view_.Information(TooLargeText(fileName));
    return kSkipped;
  }

  // A file of the same name is replaced after a question; its space counts
  // as free.
  const std::wstring upper = UpperName(fileName);
  int same = -1;
  for (int row = 0; row < rows && same < 0; ++row)
    if (UpperName(view_.RowName(row)) == upper) same = row;
  uint64_t replacedBytes = 0;
  std::wstring deviceName = fileName;
  if (same >= 0) {
    view_.ForceFront();
    if (!view_.AskOverwrite(OverwriteText(fileName))) return kSkipped;
    replacedBytes = view_.RowBytes(same);
    // The device layer matches names byte for byte: it must be told the
    // name the player really has, or the old file would stay beside the new.
    deviceName = view_.RowName(same);
  }

  // Tested before anything is sent: the device layer deletes the old copy
  // first, so a copy refused for want of room would lose it.
  if (!FitsOnPlayer(bytes, replacedBytes, view_.DeviceFree(), view_.DeviceClusterSize())) {
    view_.ForceFront();
    view_.Warning(kNoRoomText);
    return kNoRoom;
  }

  ++dialogsRun_;
  if (!view_.Transfer(path, deviceName)) return kSendFailed;
  if (same < 0) {
    view_.AppendRow(fileName, bytes);
  } else {
    view_.ReplaceRow(same, fileName, bytes);
  }
  return kSent;
}

SendBatch Sender::SendAll(const std::vector<std::wstring>& paths,
                          const std::function<int64_t(const std::wstring&)>& sizeOf) {
  SendBatch batch;
  dialogsRun_ = 0;
  for (const auto& path : paths) {
    batch.lastResult = AddItem(path, sizeOf(path));
    if (batch.lastResult < 1) break;
    if (batch.lastResult == kSent) {
      ++batch.transferCount;
      batch.sent.push_back(FileNameOf(path));
    }
  }
  batch.dialogsRun = dialogsRun_;
  return batch;
}

}  // namespace dovrel
