// The parts the explorer's small modal dialogs share, each made one way: the
// fixed frame, the gauge in its sunken panel, the arrow images, the buttons
// and the timers that the dialogs start when they show; and what the dialogs
// of every road share with the main window: the font of file names and
// bringing the program to the front.
#pragma once

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace dialogparts {

// Dialog border, no border icons, centred on the screen.
void FixedDialog(TForm* form, int clientWidth, int clientHeight);
// A navy percentage gauge without a border, filling a lowered panel.
TGauge* SunkenGauge(TForm* form, TPanel** panel, int left, int top, int width, int height);
// A 32 x 32 picture from the program's resources.
TImage* ResourceImage(TForm* form, const wchar_t* resource, int left, int top, bool visible = true);
TStaticText* Text(TForm* form, int left, int top, int width, int height, bool visible = true);
// `cancel`: the button that Esc presses.
TButton* Button(TForm* form, int left, int top, int width, TNotifyEvent onClick, bool cancel = false);
// Made disabled: the dialog starts it.
TTimer* StoppedTimer(TForm* form, unsigned intervalMs, TNotifyEvent onTimer);

// The font the explorer shows file names in, on its lists and in the
// dialogs that name a file: the system's icon-title font (the font is left
// as it is when the system names none).
void UseListFont(TFont& font);

// Brings the program to the front: restored when it is minimized, else its
// application window made the foreground window. Every transfer, format and
// conversion ends with it.
void BringProgramToFront();

}  // namespace dialogparts
