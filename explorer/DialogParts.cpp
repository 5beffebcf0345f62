#include "DialogParts.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "Instance.h"

namespace dialogparts {

void FixedDialog(TForm* form, int clientWidth, int clientHeight) {
  form->SetBorderStyle(bsDialog);
  form->SetBorderIcons(0);
  form->Position = poScreenCenter;
  form->SetClientSize(clientWidth, clientHeight);
}

TGauge* SunkenGauge(TForm* form, TPanel** panel, int left, int top, int width, int height) {
  *panel = new TPanel(form);
  (*panel)->BevelOuter = bvLowered;
  (*panel)->SetBounds(left, top, width, height);
  (*panel)->SetParent(form);
  auto* gauge = new TGauge(form);
  gauge->ForeColor = clNavy;
  gauge->BorderStyleSingle = false;
  gauge->SetAlign(alClient);
  gauge->SetParent(*panel);
  return gauge;
}

TImage* ResourceImage(TForm* form, const wchar_t* resource, int left, int top, bool visible) {
  auto* image = new TImage(form);
  image->SetBounds(left, top, 32, 32);
  image->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), resource);
  if (!visible) image->SetVisible(false);
  image->SetParent(form);
  return image;
}

TStaticText* Text(TForm* form, int left, int top, int width, int height, bool visible) {
  auto* text = new TStaticText(form);
  text->SetBounds(left, top, width, height);
  if (!visible) text->SetVisible(false);
  text->SetParent(form);
  return text;
}

TButton* Button(TForm* form, int left, int top, int width, TNotifyEvent onClick, bool cancel) {
  auto* button = new TButton(form);
  button->SetBounds(left, top, width, 25);
  if (cancel) button->SetCancel(true);
  button->OnClick = std::move(onClick);
  button->SetParent(form);
  return button;
}

TTimer* StoppedTimer(TForm* form, unsigned intervalMs, TNotifyEvent onTimer) {
  auto* timer = new TTimer(form);
  timer->SetEnabled(false);
  timer->SetInterval(intervalMs);
  timer->OnTimer = std::move(onTimer);
  return timer;
}

void UseListFont(TFont& font) {
  LOGFONTW iconFont{};
  if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconFont, &iconFont, 0)) return;
  font.SetName(std::wstring(iconFont.lfFaceName, wcsnlen(iconFont.lfFaceName, LF_FACESIZE)));
  font.SetHeight(iconFont.lfHeight);
}

void BringProgramToFront() {
  if (IsIconic(Application->Handle())) {
    Application->Restore();
  } else {
    ForceForegroundWindow(Application->Handle());
  }
}

}  // namespace dialogparts
