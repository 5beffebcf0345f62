// The pictures of the main window's buttons and drag images, drawn from
// small character maps at start.
#pragma once

#include <string>

#include "vcl/graphics.h"

// Known names: new, open, save, cutbefore, cutafter, voice, volume, mail,
// mailplayer, back, forward, play, stop, record, dvf, exe.
void PaintGlyph(TBitmap& bitmap, const std::string& name);
