#include "device/TransferRun.h"

namespace dovrel {

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void TransferRun::Prepare(const std::wstring& pcPath, bool toDevice, const std::wstring& deviceName) {
  path_ = pcPath;
  deviceName_ = deviceName;
  toDevice_ = toDevice;
  ok_ = false;
  cancelled_ = false;
  phase_ = Phase::Idle;
}

void TransferRun::Shown() {
  ok_ = false;
  cancelled_ = false;
  phase_ = Phase::Waiting;
}

void TransferRun::DelayElapsed() {
  view_.StopDelay();
  if (phase_ != Phase::Waiting) return;
  ok_ = true;
  const std::wstring name = deviceName_.empty() ? FileNameOf(path_) : deviceName_;
  const bool started = toDevice_ ? link_.WriteFile(view_.Window(), path_, name)
                                 : link_.ReadFile(view_.Window(), name, path_);
  if (!started) {
    ok_ = false;
    view_.ErrorBox();
    Finish();
    return;
  }
  phase_ = Phase::Copying;
}

void TransferRun::Progress(int notice, long value) {
  // Messages of an earlier copy that arrive after its dialog closed.
  if (phase_ != Phase::Copying) return;
  switch (notice) {
    case kTransferProgress: {
      const int percent = value < 0 ? 0 : value > 100 ? 100 : static_cast<int>(value);
      if (percent != view_.GaugePosition()) view_.SetGaugePosition(percent);
      break;
    }
    case kTransferDone:
      if (cancelled_) ok_ = false;
      Finish();
      break;
    case kTransferFailed:
      view_.ErrorBox();
      ok_ = false;
      Finish();
      break;
    default:
      break;
  }
}

void TransferRun::Cancel() {
  ok_ = false;
  cancelled_ = true;
  if (phase_ == Phase::Waiting) {
    // Nothing has started: the copy is dropped and counts as failed.
    view_.StopDelay();
    Finish();
  } else if (phase_ == Phase::Copying) {
    // The dialog stays until the copy's final message arrives.
    link_.CancelFile();
  }
}

void TransferRun::Finish() {
  phase_ = Phase::Idle;
  view_.CloseDialog();
}

}  // namespace dovrel
