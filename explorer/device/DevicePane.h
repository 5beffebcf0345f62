// The device pane's behaviour: finding the player (start tick, then a poll
// every second), reading the current folder into the list, reporting device
// and file-system errors, and the flash labels, usage bar and status bar.
// The main window supplies the controls through DevicePaneView and Ostrel
// through DeviceLink, so that all of it can be driven by a scripted player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceFigures.h"
#include "device/DeviceLink.h"

namespace dovrel {

// Colours of the needed-memory label (Windows COLORREF values).
constexpr uint32_t kEnoughColour = 0xFF0000;  // blue
constexpr uint32_t kShortColour = 0x000080;   // maroon

// Folder numbers of the six folder buttons; 4 is the music folder.
constexpr int kMusicFolder = 4;
constexpr int kMusicFolderLimit = 512;
constexpr int kFolderLimit = 99;

class DevicePaneView {
 public:
  virtual ~DevicePaneView() = default;

  virtual void SetStateText(const std::wstring& text) = 0;  // repainted at once
  virtual void SetFlashText(const std::wstring& text) = 0;
  virtual bool LedOn() = 0;
  virtual void SetLed(bool on) = 0;
  virtual void SetFirmwareText(const std::wstring& text) = 0;

  virtual int FolderInUse() = 0;  // the folder button that is down
  virtual int RowCount() = 0;
  virtual int AddRow(const std::wstring& name, const std::wstring& sizeText, uint64_t bytes) = 0;
  virtual void SelectRow(int row) = 0;
  virtual void ShowRowAndFocus(int row) = 0;
  virtual void ClearRows() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual int SelectedCount() = 0;
  virtual uint64_t SelectedBytes() = 0;
  virtual uint64_t TotalBytes() = 0;
  virtual bool ListHasFocus() = 0;

  virtual void SetStatusPanel(int panel, const std::wstring& text) = 0;
  virtual void SetUsage(int percent, const std::wstring& hint) = 0;
  virtual void SetFreeText(const std::wstring& text) = 0;
  virtual void SetNeededText(const std::wstring& text, uint32_t colour) = 0;

  virtual bool PollEnabled() = 0;
  virtual void SetPollEnabled(bool on) = 0;
  virtual void SetWaitCursor(bool on) = 0;

  virtual void Warning(const std::wstring& text) = 0;
  virtual bool AskYesNo(const std::wstring& text) = 0;

  // The needed size shown beside the list depends on the cluster size: the
  // transfer list or the PC pane recomputes it.
  virtual void ClusterSizeChanged() {}
  // Status bar of the PC pane, after a format asked for by the poll.
  virtual void PcStatistics() {}
};

class DevicePane {
 public:
  DevicePane(DeviceLink& link, DevicePaneView& view) : link_(link), view_(view) {}

  void SetNumberStyle(const NumberStyle& style) { style_ = style; }

  // Timers and buttons.
  void FirstTick();               // the one-shot start timer
  void Tick();                    // the 1-second poll
  void FolderButton(int folder);  // any folder (or hidden card) button
  void RefreshButton();           // re-reads while a player is shown
  // F5 and after deletions, sends and failed fetches: true when the
  // player's folder was read; a failed read is reported like the poll's.
  bool Refresh();
  bool RefreshSelect(const std::vector<std::wstring>& paths);
  void Shutdown();                // on close: poll off, device off, link closed

  // Reports and displays shared with the other device commands.
  void Clear();                   // empties the pane
  void ProcessError(bool withBox);
  void ProcessErrorFat();
  void ShowFirmwareAndSize();
  void ShowUsage();
  void ShowStatistics();
  void SetFree(uint64_t bytes);
  void SetNeeded(uint64_t bytes);
  void AddItem(const std::wstring& name, int64_t size);

  // The poll pauses while a command works on the device.
  void PausePoll() { view_.SetPollEnabled(false); }
  void ResumePoll() { if (!pollStopped_) view_.SetPollEnabled(true); }

  int32_t CurCardId() const { return curCardId_; }
  bool Formatted() const { return formatted_; }
  // The format dialog's own result.
  void SetFormatted(bool on) { formatted_ = on; }
  bool PortOpen() const { return portOpen_; }
  uint32_t ClusterSize() const { return clusterSize_; }
  bool PollStopped() const { return pollStopped_; }
  uint64_t FreeBytes() const { return mFree_; }
  uint64_t NeededBytes() const { return mSelect_; }

 private:
  void OpenedLink();
  void ReadNewCard(int32_t id);
  void InitializeFailed();
  // The listing loop; false when a call failed (already reported).
  bool ListFolder(const std::vector<std::wstring>* select, int* lastSelected);
  void StopPollForGood();
  bool RefreshWith(const std::vector<std::wstring>* select);

  DeviceLink& link_;
  DevicePaneView& view_;
  NumberStyle style_;
  int32_t curCardId_ = -1;
  bool formatted_ = true;
  bool portOpen_ = false;
  uint32_t clusterSize_ = 0;
  bool timerBusy_ = false;
  bool pollStopped_ = false;  // after a fatal port error
  uint64_t mFree_ = 0;
  uint64_t mSelect_ = 0;
};

}  // namespace dovrel
