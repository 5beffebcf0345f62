// Dovrel.ini, section "Main": the explorer's own keys (the window placement
// and the pane sizes are kept by the form storage in the same section).
#pragma once

#include <array>
#include <string>

namespace dovrel {

// One section of an INI file. The Windows side reads and writes the file
// beside the executable in the ANSI code page; tests use a map.
class IniSection {
 public:
  virtual ~IniSection() = default;
  virtual std::wstring ReadString(const std::wstring& key, const std::wstring& def) = 0;
  virtual int ReadInteger(const std::wstring& key, int def) = 0;
  virtual bool ReadBool(const std::wstring& key, bool def) = 0;
  virtual void WriteString(const std::wstring& key, const std::wstring& value) = 0;
  virtual void WriteInteger(const std::wstring& key, int value) = 0;
  virtual void WriteBool(const std::wstring& key, bool value) = 0;
};

constexpr int kColumnAbsent = -99;  // a stored width that changes nothing
constexpr int kShellColumns = 7;
constexpr int kDeviceColumns = 2;
constexpr int kEqPresets = 6;
constexpr int kSpectrumModes = 9;
constexpr int kFolders = 6;
constexpr int kDefaultCddbPort = 8880;
extern const wchar_t kDefaultCddbServer[];

struct Settings {
  int eqMode = 0;       // 0..5
  int spMode = 0;       // 0..8
  bool mtMode = false;  // needle meters
  int revMode = 0;      // 0 (off) .. number of reverb presets
  int cardNum = 0;      // device folder shown, 0..5
  std::wstring fontName;
  int fontHeight = 0;
  bool fontBold = false;
  bool fontItalic = false;
  std::array<int, kShellColumns> colWidth;
  std::array<int, kDeviceColumns> colWidthM;
  std::wstring cddbServer = kDefaultCddbServer;
  int cddbPort = kDefaultCddbPort;

  Settings() {
    colWidth.fill(kColumnAbsent);
    colWidthM.fill(kColumnAbsent);
  }
};

// Reads the section; a missing key takes its default, a value out of its
// range falls back the same way. `font` supplies the device list's font
// (name and height) as the default; reverbPresets bounds "RevMode".
Settings LoadSettings(IniSection& ini, const std::wstring& defaultFontName, int defaultFontHeight,
                      int reverbPresets);

// Writes every key that closing stores ("CDDBServer" and "CDDBPort" are
// only read).
void SaveSettings(IniSection& ini, const Settings& settings);

// A stored column width worth applying: -99 and nonsense leave the column
// as it is.
bool UsableColumnWidth(int width);

// Pane sizes stored on a larger screen are fitted to the window at start.
// What each pane keeps at least: the file list and the tree their headers
// and a few rows, the lower panes their buttons, a row and the status bar,
// the device pane its six folder buttons.
constexpr int kMiddleLeastHeight = 120;
constexpr int kBottomLeastHeight = 120;
constexpr int kTreeLeastWidth = 120;
constexpr int kFileListLeastWidth = 160;
constexpr int kTransferLeastWidth = 120;
constexpr int kDeviceLeastWidth = 290;

// A pane's stored size in the `room` (pixels) it shares with its
// neighbour: kept when the neighbour still has `neighbourLeast`, else cut
// to leave it that much, but never below `least` while the room holds it.
// A size is only ever made smaller.
int FitPaneSize(int stored, int room, int least, int neighbourLeast);

}  // namespace dovrel
