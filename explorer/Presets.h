// Preset names of the player panel that the main window's popups offer.
#pragma once

#include <string>
#include <vector>

namespace dovrel {

// Equalizer presets, by EQMode.
extern const wchar_t* const kEqPresetNames[6];

// The reverb presets of "Reverb.ini" from its section names, in file order:
// a section whose name contains "." is a preset named after the first ".".
std::vector<std::wstring> ReverbPresetNames(const std::vector<std::wstring>& sections);

}  // namespace dovrel
