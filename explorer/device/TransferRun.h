// One file copy of the transfer dialog: the short delay after the dialog
// shows, the start through the device layer, the progress messages and the
// cancel. The dialog supplies its window, gauge and closing through
// TransferView.
#pragma once

#include <string>

#include "device/DeviceLink.h"

namespace dovrel {

class TransferView {
 public:
  virtual ~TransferView() = default;
  virtual void* Window() = 0;           // where the progress messages go
  virtual int GaugePosition() = 0;
  virtual void SetGaugePosition(int percent) = 0;
  virtual void StopDelay() = 0;         // the start delay's timer
  virtual void ErrorBox() = 0;          // "ﾌｧｲﾙ変換ｴﾗｰ"
  virtual void CloseDialog() = 0;
};

class TransferRun {
 public:
  enum class Phase { Idle, Waiting, Copying };

  TransferRun(DeviceLink& link, TransferView& view) : link_(link), view_(view) {}

  // Before the dialog shows.
  // deviceName: the name on the player; empty means the PC file's own name.
  void Prepare(const std::wstring& pcPath, bool toDevice, const std::wstring& deviceName = L"");
  void Shown();                  // the delay starts
  void DelayElapsed();           // the copy starts
  void Progress(int notice, long value);
  void Cancel();

  bool Ok() const { return ok_; }
  Phase State() const { return phase_; }

 private:
  void Finish();

  DeviceLink& link_;
  TransferView& view_;
  std::wstring path_;
  std::wstring deviceName_;
  bool toDevice_ = true;
  bool ok_ = false;
  bool cancelled_ = false;
  Phase phase_ = Phase::Idle;
};

// The file name part of a PC path: the file's name on the player.
std::wstring FileNameOf(const std::wstring& path);

}  // namespace dovrel
