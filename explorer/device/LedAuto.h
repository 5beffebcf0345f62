// TLedAuto: a two-state LED of 15 x 15 pixels drawn from the bitmaps
// "GENERICLED" (off) and "LEDON" (on) of the program's resources. Olive
// pixels of the bitmaps show the parent's background.
#pragma once

#include "vcl/controls.h"
#include "vcl/graphics.h"

enum TLedStatus { LEDOff, LEDOn };

class TLedAuto : public TCustomControl {
 public:
  explicit TLedAuto(TComponent* owner);
  ~TLedAuto() override = default;

  TLedStatus State() const { return state_; }
  void SetState(TLedStatus value);
  long Value = 0;  // kept for the owner; not drawn

  // The LED keeps the size of its bitmaps.
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  void Paint() override;

 private:
  void WMSize(TMessage& m);

  // Declared off first, so that the on bitmap is freed first.
  TBitmap offBitmap_;
  TBitmap onBitmap_;
  RECT bitmapRect_{};
  TLedStatus state_ = LEDOff;
  bool lit_ = false;
};
