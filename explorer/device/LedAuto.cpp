#include "device/LedAuto.h"

namespace {
constexpr TColor kTransparent = clOlive;
}

TLedAuto::TLedAuto(TComponent* owner) : TCustomControl(owner) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  offBitmap_.LoadFromResourceName(instance, L"GENERICLED");
  onBitmap_.LoadFromResourceName(instance, L"LEDON");
  for (TBitmap* b : {&offBitmap_, &onBitmap_}) {
    b->Transparent = true;
    b->TransparentColor = kTransparent;
  }
  bitmapRect_ = {0, 0, offBitmap_.Width(), offBitmap_.Height()};
  SetBounds(Left(), Top(), offBitmap_.Width(), offBitmap_.Height());
  Messages(this, {{WM_SIZE, &TLedAuto::WMSize}});
}

void TLedAuto::SetState(TLedStatus value) {
  if (value == state_) return;
  state_ = value;
  lit_ = value == LEDOn;
  Invalidate();
}

void TLedAuto::SetBounds(int left, int top, int, int) {
  TCustomControl::SetBounds(left, top, bitmapRect_.right, bitmapRect_.bottom);
}

void TLedAuto::WMSize(TMessage& m) {
  Inherited(m);
  // A resize that went around SetBounds (MoveWindow on the handle).
  if (Width() != bitmapRect_.right || Height() != bitmapRect_.bottom)
    SetBounds(Left(), Top(), bitmapRect_.right, bitmapRect_.bottom);
}

void TLedAuto::Paint() {
  Canvas().Brush.Color = Parent() ? Parent()->Color() : clBtnFace;
  Canvas().FillRect(bitmapRect_);
  Canvas().Draw(0, 0, lit_ ? onBitmap_ : offBitmap_);
}
