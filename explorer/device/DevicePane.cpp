#include "device/DevicePane.h"

#include <algorithm>
#include <cwctype>

#ifdef _WIN32
#include <windows.h>
#endif

#include "device/SendRules.h"
#include "device/TransferRun.h"

namespace dovrel {

namespace {

const wchar_t kReading[] = L"ファイル情報を取得中...";
const wchar_t kRunning[] = L"DVR動作中";
const wchar_t kFlash[] = L"ﾌﾗｯｼｭﾒﾓﾘ";
const wchar_t kNotFormatted[] = L"ﾌﾗｯｼｭﾒﾓﾘ:初期化されていません";
const wchar_t kNoAccess[] = L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。";
const wchar_t kCannotOpen[] = L"ﾌｧｲﾙが開けません。";
const wchar_t kWrongMedia[] = L"ﾌﾗｯｼｭﾒﾓﾘが違います。";
const wchar_t kInternalFat[] = L"内部FATｴﾗｰ";
const wchar_t kFormatting[] = L"ﾌﾗｯｼｭﾒﾓﾘの初期化中...";
const wchar_t kCannotFormat[] = L"初期化できません。（読込み/書込みｴﾗｰ）";
const wchar_t kAskFormat[] =
    L"このﾌﾗｯｼｭﾒﾓﾘを使用するには、初期化を行ってください。\r\r"
    L"ﾌﾗｯｼｭﾒﾓﾘを初期化しますか？\r"
    L"(初期化すると、ﾌﾗｯｼｭﾒﾓﾘのすべてのﾃﾞｰﾀが削除されます)";
const wchar_t kUninitialised[] = L"初期化されていません。";
const wchar_t kMusicLimit[] = L"ﾌｧｲﾙ数が限度を超えています。（512ﾌｧｲﾙ）";
const wchar_t kFolderLimitText[] = L"ﾌｧｲﾙ数が限度を超えています。（99ﾌｧｲﾙ）";

// IO errors: status text, and the box of the reporting variant.
const wchar_t kPortAbnormal[] = L"Printer Port is abnormal.";
const wchar_t kPortUnusable[] = L"Can't use the Printer Port.";
const wchar_t kNoPlayer[] = L"DVRが見つかりません。";
const wchar_t kNoPlayerBox[] =
    L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙが正確に接続されているか\r"
    L"電源がONになっているか確認してください。)";
const wchar_t kNoMedia[] = L"ﾌﾗｯｼｭﾒﾓﾘが見つかりません。";
const wchar_t kPlayerInternal[] = L"DVR内部ｴﾗｰ";

// The file name of a path, upper-cased for comparison with device names.
std::wstring UpperFileName(const std::wstring& path) { return UpperName(FileNameOf(path)); }

}  // namespace

void DevicePane::OpenedLink() {
  link_.Activate(true);
  link_.ChangeCard(view_.FolderInUse());
}

void DevicePane::FirstTick() {
  portOpen_ = link_.OpenPort();
  if (portOpen_) {
    OpenedLink();
    Tick();
  } else {
    ProcessError(true);
  }
  if (!pollStopped_) view_.SetPollEnabled(true);
}

void DevicePane::Tick() {
  if (timerBusy_) return;  // a box of this tick is still open
  timerBusy_ = true;

  if (!portOpen_) {
    // The folder is read on the next tick.
    portOpen_ = link_.OpenPort();
    if (portOpen_) {
      OpenedLink();
    } else {
      ProcessError(false);
    }
    timerBusy_ = false;
    return;
  }

  int32_t id = 0;
  if (!link_.CheckCard(id)) {
    ProcessError(false);
  } else {
    if (!view_.LedOn()) {
      view_.SetStateText(kReading);
      view_.SetLed(true);
    }
    if (id != curCardId_) ReadNewCard(id);
  }

  const uint32_t cluster = formatted_ && curCardId_ != -1 ? link_.ClusterSize() : 0;
  if (cluster != clusterSize_) {
    clusterSize_ = cluster;
    view_.ClusterSizeChanged();
  }
  timerBusy_ = false;
}

void DevicePane::ReadNewCard(int32_t id) {
  view_.SetWaitCursor(true);
  curCardId_ = id;
  // The folder read is always the one whose button is down, whatever a
  // failure in between left selected in the library.
  link_.ChangeCard(view_.FolderInUse());
  // The identity was forgotten (a folder button, an error, a new link): the
  // player is read afresh, never answered from the library's cache, since
  // files may have come or gone by other means meanwhile.
  link_.MarkStale();
  if (!link_.Initialize()) {
    view_.SetWaitCursor(false);
    InitializeFailed();
  } else {
    view_.SetStateText(kRunning);
    ShowFirmwareAndSize();
    if (!ListFolder(nullptr, nullptr)) {
      formatted_ = false;
    } else {
      if (view_.ListHasFocus()) ShowStatistics();
      ShowUsage();
      formatted_ = true;
    }
  }
  view_.SetWaitCursor(false);
}

void DevicePane::InitializeFailed() {
  switch (link_.FatLastError()) {
    case kFatUnformatted:
      if (view_.AskYesNo(kAskFormat)) {
        view_.SetWaitCursor(true);
        view_.SetStatusPanel(1, kFormatting);
        if (link_.Format()) {
          ShowFirmwareAndSize();
          formatted_ = true;
        } else {
          view_.SetWaitCursor(false);
          view_.SetFlashText(kNotFormatted);
          formatted_ = false;
          view_.Warning(kCannotFormat);
        }
        if (view_.ListHasFocus()) {
          ShowStatistics();
        } else {
          view_.PcStatistics();
        }
      } else {
        view_.SetFlashText(kNotFormatted);
        formatted_ = false;
      }
      break;
    case kFatFileOpen:
      view_.SetStateText(kCannotOpen);
      Clear();
      formatted_ = false;
      break;
    case kFatWrongMedia:
      view_.SetStateText(kWrongMedia);
      Clear();
      formatted_ = false;
      break;
    case kFatInternal:
      view_.SetStateText(kInternalFat);
      Clear();
      formatted_ = false;
      view_.Warning(link_.ErrorText());
      break;
    default:
      // No access (or a code we do not know): report it, empty the pane and
      // forget the identity, so that the next tick tries to read again
      // instead of leaving "reading" on the label.
      view_.SetStateText(kNoAccess);
      Clear();
      formatted_ = false;
      curCardId_ = -1;
      break;
  }
}

bool DevicePane::ListFolder(const std::vector<std::wstring>* select, int* lastSelected) {
  for (int i = 0; i < kMaxListingIndex; ++i) {
    std::wstring name;
    int64_t size = 0;
    if (!link_.FileInfo(i, name, size)) {
      ProcessErrorFat();
      return false;
    }
    if (size == kEndOfListing) return true;
    const int before = view_.RowCount();
    AddItem(name, size);
    // A refused entry means the folder's limit is reached: its box was shown
    // once, and no later entry of this listing would be added either.
    if (view_.RowCount() == before) return true;
    if (select) {
      const std::wstring upper = UpperFileName(name);
      for (const auto& want : *select) {
        if (want == upper) {
          view_.SelectRow(before);
          *lastSelected = before;
        }
      }
    }
  }
  return true;  // past the last index the library can tell apart
}

void DevicePane::AddItem(const std::wstring& name, int64_t size) {
  if (size == kEndOfListing) return;
  const int rows = view_.RowCount();
  if (view_.FolderInUse() == kMusicFolder) {
    if (rows >= kMusicFolderLimit) {
      view_.Warning(kMusicLimit);
      return;
    }
  } else if (rows >= kFolderLimit) {
    view_.Warning(kFolderLimitText);
    return;
  }
  // Sizes are unsigned 32-bit on the device.
  const uint64_t bytes = static_cast<uint64_t>(std::min<int64_t>(size, UINT32_MAX));
  view_.AddRow(name, SizeColumnText(bytes, style_), bytes);
}

bool DevicePane::RefreshWith(const std::vector<std::wstring>* select) {
  // Without a known player the layer would only answer from its cache.
  if (!formatted_ || curCardId_ == -1) return false;
  std::vector<std::wstring> wanted;
  if (select) {
    for (const auto& path : *select) wanted.push_back(UpperFileName(path));
  }
  view_.SetWaitCursor(true);
  view_.BeginUpdate();
  view_.ClearRows();
  const bool wasPolling = view_.PollEnabled();
  view_.SetPollEnabled(false);
  // The player is read again, not the library's cache: a file put on or
  // taken off it by other means shows (or goes) now. Only the full read
  // says whether the player answered; a listing alone would show the cache
  // as if it were fresh.
  link_.MarkStale();
  bool read = link_.Initialize();
  int lastSelected = -1;
  if (!read) {
    view_.EndUpdate();
    view_.SetWaitCursor(false);
    // A failed read can leave the library in another folder.
    link_.ChangeCard(view_.FolderInUse());
    InitializeFailed();
  } else {
    read = ListFolder(select ? &wanted : nullptr, &lastSelected);
    if (read) {
      if (view_.ListHasFocus()) ShowStatistics();
      ShowUsage();
    }
    view_.EndUpdate();
  }
  if (lastSelected >= 0) view_.ShowRowAndFocus(lastSelected);
  view_.SetPollEnabled(wasPolling && !pollStopped_);
  view_.SetWaitCursor(false);
  return read && formatted_ && curCardId_ != -1;
}

bool DevicePane::Refresh() { return RefreshWith(nullptr); }

bool DevicePane::RefreshSelect(const std::vector<std::wstring>& paths) { return RefreshWith(&paths); }

void DevicePane::RefreshButton() {
  if (view_.LedOn()) Refresh();
}

void DevicePane::FolderButton(int folder) {
  if (curCardId_ == -1) {
    // No folder is shown. With the link open the library follows the button
    // at once (a send must not go to the folder shown last); the next tick
    // reads it. Without a link it is selected when the link next opens.
    if (portOpen_) link_.ChangeCard(folder);
    return;
  }
  view_.SetPollEnabled(false);
  pollStopped_ = false;
  view_.ClearRows();
  curCardId_ = -1;
  link_.ChangeCard(folder);
  if (portOpen_) {
    Tick();
  } else {
    ProcessError(true);
  }
  if (!pollStopped_) view_.SetPollEnabled(true);
}

void DevicePane::Shutdown() {
  view_.SetPollEnabled(false);
  link_.Activate(false);
  if (portOpen_) link_.ClosePort();
  portOpen_ = false;
}

void DevicePane::Clear() {
  view_.SetLed(false);
  view_.ClearRows();
  view_.SetFlashText(kFlash);
  if (view_.ListHasFocus()) {
    view_.SetStatusPanel(0, L"");
    view_.SetStatusPanel(1, L"");
  }
  view_.SetUsage(0, L"");
  SetFree(0);
}

void DevicePane::StopPollForGood() {
  view_.SetPollEnabled(false);
  pollStopped_ = true;
  Clear();
}

void DevicePane::ProcessError(bool withBox) {
  view_.SetWaitCursor(false);
  curCardId_ = -1;
  const wchar_t* box = nullptr;
  switch (link_.IoLastError()) {
    case kIoPortAbnormal:
      view_.SetStateText(kPortAbnormal);
      StopPollForGood();
      box = kPortAbnormal;
      break;
    case kIoPortUnusable:
      view_.SetStateText(kPortUnusable);
      StopPollForGood();
      box = kPortUnusable;
      break;
    case kIoNoDevice:
      view_.SetStateText(kNoPlayer);
      Clear();
      portOpen_ = false;  // reopened on the next tick
      box = kNoPlayerBox;
      break;
    case kIoNoMedia:
      view_.SetStateText(kNoMedia);
      Clear();
      break;
    default:
      view_.SetStateText(kPlayerInternal);
      StopPollForGood();
      box = kPlayerInternal;
      break;
  }
  if (withBox && box) view_.Warning(box);
}

void DevicePane::ProcessErrorFat() {
  view_.SetWaitCursor(false);
  curCardId_ = -1;
  switch (link_.FatLastError()) {
    case kFatAccess:
      ProcessError(false);
      break;
    case kFatUnformatted:
      view_.SetStateText(kUninitialised);
      break;
    case kFatFileOpen:
      view_.SetStateText(kCannotOpen);
      break;
    case kFatWrongMedia:
      view_.SetStateText(kWrongMedia);
      break;
    case kFatInternal:
      view_.SetStateText(kInternalFat);
      view_.Warning(link_.ErrorText());
      break;
    default:
      break;
  }
  Clear();
}

void DevicePane::ShowFirmwareAndSize() {
  view_.SetFirmwareText(L"Firmware Version : " + link_.ProductName());
  view_.SetFlashText(std::wstring(kFlash) + L": " +
                     std::to_wstring(FlashMegabytes(link_.TotalSize())) + L"MB");
}

void DevicePane::ShowUsage() {
  const uint64_t total = link_.TotalSize();
  uint64_t free = 0;
  int percent = 0;
  if (total != 0) {
    free = link_.FreeSize();
    percent = UsagePercent(total, free);
  }
  SetFree(free);
  view_.SetUsage(percent, L"ﾌﾗｯｼｭﾒﾓﾘ使用: " + std::to_wstring(percent) + L"%\r(空きﾒﾓﾘ領域 : " +
                              MiBText(free, style_) + L")");
}

void DevicePane::ShowStatistics() {
  if (!formatted_) {
    view_.SetStatusPanel(0, L"");
    view_.SetStatusPanel(1, L"");
    view_.SetUsage(0, L"");
    return;
  }
  const int selected = view_.SelectedCount();
  if (selected > 0) {
    view_.SetStatusPanel(0, std::to_wstring(selected) + L" 個のオブジェクトを選択");
    view_.SetStatusPanel(1, KiBOrMiBText(view_.SelectedBytes(), style_));
    ShowUsage();
  } else if (curCardId_ == -1) {
    view_.SetStatusPanel(0, L"");
    view_.SetStatusPanel(1, L"");
  } else {
    view_.SetStatusPanel(0, std::to_wstring(view_.RowCount()) + L" 個のオブジェクト");
    view_.SetStatusPanel(1, KiBOrMiBText(view_.TotalBytes(), style_) + L" (空き" + kFlash +
                                L"領域 : " + MiBText(link_.FreeSize(), style_) + L")");
    ShowUsage();
  }
}

void DevicePane::SetFree(uint64_t bytes) {
  mFree_ = bytes;
  view_.SetFreeText(GroupDigits(bytes, style_));
  SetNeeded(mSelect_);
}

void DevicePane::SetNeeded(uint64_t bytes) {
  mSelect_ = bytes;
  const bool enough = mFree_ != 0 && mFree_ >= mSelect_;
  view_.SetNeededText(GroupDigits(bytes, style_), enough ? kEnoughColour : kShortColour);
}

}  // namespace dovrel
