// A scripted player behind DeviceLink, and a device pane that records what
// it is shown: enough to drive the poll, the listing and the transfer
// dialog's logic without Windows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceLink.h"
#include "device/DevicePane.h"

namespace dovrel::testing {

struct FakePlayer : DeviceLink {
  using Entry = std::pair<std::wstring, int64_t>;

  bool connected = true;
  std::vector<Entry> folders[6];
  int current = 0;
  uint64_t total = 64000000;
  uint64_t free = 32000000;
  int32_t fatError = 0;
  int32_t ioError = 0;
  int32_t absentIoCode = kIoNoDevice;  // what a missing player sets
  int32_t initFailsWith = -1;  // FATInitialize fails and sets this code
  int listFailsAt = -1;        // FATGetFileInfoByIndex fails at this index
  int32_t listFailsWith = kFatAccess;  // ... and sets this code
  bool formatWorks = true;
  bool writeAccepted = true;
  std::wstring product = L"BR-100 1.2";
  int opens = 0, checks = 0, inits = 0, cancels = 0, writes = 0, reads = 0, formats = 0;
  bool active = false;
  bool portOpen = false;

  bool OpenPort() override {
    ++opens;
    portOpen = true;
    if (connected) return true;
    fatError = kFatAccess;
    ioError = absentIoCode;
    return false;
  }
  void ClosePort() override { portOpen = false; }
  int staleMarks = 0;  // times the library was told to forget its cache
  void MarkStale() override { ++staleMarks; }
  void Activate(bool on) override { active = on; }
  bool ChangeCard(int folder) override {
    if (folder < 0 || folder > 5) return false;
    current = folder;
    return true;
  }
  bool CheckCard(int32_t& id) override {
    ++checks;
    if (!connected) {
      fatError = kFatAccess;
      ioError = absentIoCode;
      return false;
    }
    id = 0x123456;
    return true;
  }
  bool Initialize() override {
    ++inits;
    if (initFailsWith >= 0) {
      fatError = initFailsWith;
      return false;
    }
    return true;
  }
  bool FileInfo(int index, std::wstring& name, int64_t& size) override {
    if (index == listFailsAt) {
      fatError = listFailsWith;
      return false;
    }
    const auto& f = folders[current];
    if (index >= static_cast<int>(f.size())) {
      name.clear();
      size = -1;
      return true;
    }
    name = f[index].first;
    size = f[index].second;
    return true;
  }
  uint64_t TotalSize() override { return total; }
  uint64_t FreeSize() override { return free; }
  uint32_t ClusterSize() override { return 16384; }
  bool Format() override {
    ++formats;
    return formatWorks;
  }
  std::wstring ProductName() override { return connected ? product : L""; }
  std::wstring ErrorText() override { return L""; }
  int32_t FatLastError() override { return fatError; }
  int32_t IoLastError() override { return ioError; }
  void SetFont(const std::wstring&, int, bool, bool) override {}
  bool WriteFile(void*, const std::wstring&, const std::wstring&) override {
    ++writes;
    return writeAccepted;
  }
  bool ReadFile(void*, const std::wstring&, const std::wstring&) override {
    ++reads;
    return true;
  }
  void CancelFile() override { ++cancels; }
};

struct RecordingPane : DevicePaneView {
  struct Row {
    std::wstring name, size;
    uint64_t bytes;
    bool selected;
  };
  std::wstring state, flash, firmware = L"Firmware Version :", freeText, neededText;
  uint32_t neededColour = 0;
  bool led = false;
  int folder = 0;
  std::vector<Row> rows;
  bool focus = false;
  std::wstring panel[3];
  int usage = 0;
  std::wstring usageHint;
  bool poll = false;
  bool wait = false;
  int shownRow = -1;
  std::vector<std::wstring> warnings;
  std::vector<std::wstring> questions;
  bool answer = false;
  std::vector<std::wstring> stateHistory;

  void SetStateText(const std::wstring& t) override {
    state = t;
    stateHistory.push_back(t);
  }
  void SetFlashText(const std::wstring& t) override { flash = t; }
  bool LedOn() override { return led; }
  void SetLed(bool on) override { led = on; }
  void SetFirmwareText(const std::wstring& t) override { firmware = t; }
  int FolderInUse() override { return folder; }
  int RowCount() override { return static_cast<int>(rows.size()); }
  int AddRow(const std::wstring& n, const std::wstring& s, uint64_t b) override {
    rows.push_back({n, s, b, false});
    return RowCount() - 1;
  }
  void SelectRow(int r) override { rows.at(r).selected = true; }
  void ShowRowAndFocus(int r) override {
    shownRow = r;
    focus = true;
  }
  void ClearRows() override { rows.clear(); }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  int SelectedCount() override {
    int n = 0;
    for (auto& r : rows) n += r.selected;
    return n;
  }
  uint64_t SelectedBytes() override {
    uint64_t n = 0;
    for (auto& r : rows) n += r.selected ? r.bytes : 0;
    return n;
  }
  uint64_t TotalBytes() override {
    uint64_t n = 0;
    for (auto& r : rows) n += r.bytes;
    return n;
  }
  bool ListHasFocus() override { return focus; }
  void SetStatusPanel(int p, const std::wstring& t) override { panel[p] = t; }
  void SetUsage(int percent, const std::wstring& hint) override {
    usage = percent;
    usageHint = hint;
  }
  void SetFreeText(const std::wstring& t) override { freeText = t; }
  void SetNeededText(const std::wstring& t, uint32_t c) override {
    neededText = t;
    neededColour = c;
  }
  bool PollEnabled() override { return poll; }
  void SetPollEnabled(bool on) override { poll = on; }
  void SetWaitCursor(bool on) override { wait = on; }
  void Warning(const std::wstring& t) override { warnings.push_back(t); }
  bool AskYesNo(const std::wstring& t) override {
    questions.push_back(t);
    return answer;
  }
};

}  // namespace dovrel::testing
