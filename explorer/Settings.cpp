#include "Settings.h"

#include <algorithm>

namespace dovrel {

// The disc-database server used until the settings name another one.
const wchar_t kDefaultCddbServer[] = L"gnudb.gnudb.org";

namespace {

int InRange(int value, int low, int high, int def) {
  return value >= low && value <= high ? value : def;
}

std::wstring Indexed(const wchar_t* key, int i) { return key + std::to_wstring(i); }

}  // namespace

bool UsableColumnWidth(int width) {
  // Windows' own auto-size widths are -1 and -2; anything beyond a few
  // screens is a damaged value.
  return width != kColumnAbsent && width >= -2 && width <= 4000;
}

int FitPaneSize(int stored, int room, int least, int neighbourLeast) {
  const int most = room - neighbourLeast;
  if (stored <= most) return stored;
  return std::min(stored, std::max(most, std::min(least, std::max(room, 0))));
}

Settings LoadSettings(IniSection& ini, const std::wstring& defaultFontName, int defaultFontHeight,
                      int reverbPresets) {
  Settings s;
  s.eqMode = InRange(ini.ReadInteger(L"EQMode", 0), 0, kEqPresets - 1, 0);
  s.spMode = InRange(ini.ReadInteger(L"SPMode", 0), 0, kSpectrumModes - 1, 0);
  s.mtMode = ini.ReadBool(L"MTMode", false);
  s.revMode = InRange(ini.ReadInteger(L"RevMode", 0), 0, reverbPresets, 0);
  s.cardNum = InRange(ini.ReadInteger(L"CardNum", 0), 0, kFolders - 1, 0);
  s.fontName = ini.ReadString(L"DFontName", defaultFontName);
  if (s.fontName.empty()) s.fontName = defaultFontName;
  s.fontHeight = ini.ReadInteger(L"DFontHeight", defaultFontHeight);
  // A height of 0 or of hundreds of pixels would make the list unusable.
  if (s.fontHeight == 0 || s.fontHeight < -200 || s.fontHeight > 200) s.fontHeight = defaultFontHeight;
  s.fontBold = ini.ReadBool(L"DFontBold", false);
  s.fontItalic = ini.ReadBool(L"DFontItalic", false);
  for (int i = 0; i < kShellColumns; ++i) {
    const int w = ini.ReadInteger(Indexed(L"ColWidth", i), kColumnAbsent);
    s.colWidth[i] = UsableColumnWidth(w) ? w : kColumnAbsent;
  }
  for (int i = 0; i < kDeviceColumns; ++i) {
    const int w = ini.ReadInteger(Indexed(L"ColWidthM", i), kColumnAbsent);
    s.colWidthM[i] = UsableColumnWidth(w) ? w : kColumnAbsent;
  }
  s.cddbServer = ini.ReadString(L"CDDBServer", kDefaultCddbServer);
  if (s.cddbServer.empty()) s.cddbServer = kDefaultCddbServer;
  s.cddbPort = InRange(ini.ReadInteger(L"CDDBPort", kDefaultCddbPort), 1, 65535, kDefaultCddbPort);
  return s;
}

void SaveSettings(IniSection& ini, const Settings& s) {
  ini.WriteInteger(L"EQMode", s.eqMode);
  ini.WriteInteger(L"SPMode", s.spMode);
  ini.WriteBool(L"MTMode", s.mtMode);
  ini.WriteInteger(L"RevMode", s.revMode);
  ini.WriteString(L"DFontName", s.fontName);
  ini.WriteInteger(L"DFontHeight", s.fontHeight);
  ini.WriteBool(L"DFontBold", s.fontBold);
  ini.WriteBool(L"DFontItalic", s.fontItalic);
  ini.WriteInteger(L"CardNum", s.cardNum);
  for (int i = 0; i < kShellColumns; ++i) ini.WriteInteger(Indexed(L"ColWidth", i), s.colWidth[i]);
  for (int i = 0; i < kDeviceColumns; ++i) ini.WriteInteger(Indexed(L"ColWidthM", i), s.colWidthM[i]);
}

}  // namespace dovrel
