// libFuzzer target over the settings files of both programs, section
// "Main" of Dovrel.ini and of PELLORI.INI, read as each program reads them:
// the explorer's own keys (LoadSettings), the form storage's values (the
// window placement, fitted to a screen; the file mask, matched against
// names), and Pellori's window position (its other values are switches
// and an index that the system's INI functions and its dialog take as
// they come).
// Whatever a file says, every value comes out in its range, and the
// explorer's settings saved and read again are the same.
//
// The text is looked up as the system's INI functions do: the first
// section of the name and in it the first key of the name, without regard
// to case, the value without blanks or one pair of quotes around it.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Settings.h"
#include "Startup.h"
#include "formstorage/placement.h"
#include "shell/shellmask.h"
#include "vcl/sysutils.h"

namespace {

struct Rect {
  long left, top, right, bottom;
};

std::wstring Trimmed(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r')) ++b;
  while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r')) --e;
  return s.substr(b, e - b);
}

// Section "Main" of the file's text, keys in upper case.
std::map<std::wstring, std::wstring> MainSection(const std::string& text) {
  std::map<std::wstring, std::wstring> keys;
  bool inMain = false, seenMain = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::wstring line = Trimmed(AnsiToWide(raw));
    if (!line.empty() && line[0] == L'[') {
      const size_t close = line.find(L']');
      inMain = !seenMain && close != std::wstring::npos && UpperCase(Trimmed(line.substr(1, close - 1))) == L"MAIN";
      seenMain = seenMain || inMain;
      continue;
    }
    const size_t eq = line.find(L'=');
    if (!inMain || eq == std::wstring::npos || line[0] == L';') continue;
    std::wstring value = Trimmed(line.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    keys.emplace(UpperCase(Trimmed(line.substr(0, eq))), value);
  }
  return keys;
}

// The section as TIniFile and the explorer's own narrowing give it.
struct Section : dovrel::IniSection {
  std::map<std::wstring, std::wstring> keys;
  std::optional<std::wstring> Find(const std::wstring& k) const {
    auto it = keys.find(UpperCase(k));
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  long long Integer(const std::wstring& k, long long d) const { return StrToIntDef(Find(k).value_or(L""), d); }
  std::wstring ReadString(const std::wstring& k, const std::wstring& d) override { return Find(k).value_or(d); }
  int ReadInteger(const std::wstring& k, int d) override {
    const long long v = Integer(k, d);
    return v < INT32_MIN || v > INT32_MAX ? d : int(v);
  }
  bool ReadBool(const std::wstring& k, bool d) override { return Integer(k, d ? 1 : 0) != 0; }
  void WriteString(const std::wstring& k, const std::wstring& v) override { keys[UpperCase(k)] = v; }
  void WriteInteger(const std::wstring& k, int v) override { WriteString(k, IntToStr(v)); }
  void WriteBool(const std::wstring& k, bool v) override { WriteString(k, v ? L"1" : L"0"); }
};

bool Same(const dovrel::Settings& a, const dovrel::Settings& b) {
  return a.eqMode == b.eqMode && a.spMode == b.spMode && a.mtMode == b.mtMode && a.revMode == b.revMode &&
         a.cardNum == b.cardNum && a.fontName == b.fontName && a.fontHeight == b.fontHeight &&
         a.fontBold == b.fontBold && a.fontItalic == b.fontItalic && a.colWidth == b.colWidth &&
         a.colWidthM == b.colWidthM && a.cddbServer == b.cddbServer && a.cddbPort == b.cddbPort;
}

void Explorer(Section& ini) {
  const int presets = 3;
  const dovrel::Settings s = dovrel::LoadSettings(ini, L"Tahoma", -12, presets);
  if (s.eqMode < 0 || s.eqMode >= dovrel::kEqPresets || s.spMode < 0 || s.spMode >= dovrel::kSpectrumModes ||
      s.revMode < 0 || s.revMode > presets || s.cardNum < 0 || s.cardNum >= dovrel::kFolders)
    abort();
  if (s.fontName.empty() || s.fontHeight == 0 || s.fontHeight < -200 || s.fontHeight > 200) abort();
  for (int w : s.colWidth)
    if (w != dovrel::kColumnAbsent && !dovrel::UsableColumnWidth(w)) abort();
  for (int w : s.colWidthM)
    if (w != dovrel::kColumnAbsent && !dovrel::UsableColumnWidth(w)) abort();
  if (s.cddbServer.empty() || s.cddbPort < 1 || s.cddbPort > 65535) abort();
  dovrel::SaveSettings(ini, s);
  if (!Same(dovrel::LoadSettings(ini, L"Tahoma", -12, presets), s)) abort();

  // The form storage's values: the placement on a screen beside a taskbar,
  // and the file list's mask.
  for (const Rect work : {Rect{0, 0, 1280, 994}, Rect{-1920, 0, 0, 1050}, Rect{0, 0, 300, 200}}) {
    const Rect r = FitPlacement(ini.Integer(L"Placement.Left", 0), ini.Integer(L"Placement.Top", 0),
                                ini.Integer(L"Placement.Width", 630), ini.Integer(L"Placement.Height", 470), 480,
                                360, work);
    if (r.left < work.left || r.top < work.top || r.right > work.right || r.bottom > work.bottom ||
        r.right - r.left < std::min(480L, work.right - work.left) ||
        r.bottom - r.top < std::min(360L, work.bottom - work.top))
      abort();
  }
  const std::wstring mask = ini.Find(L"cmbMask.Text").value_or(L"*.*");
  for (const wchar_t* name : {L"song.mp3", L"SONG.WAV", L"voice.dvf", L"no dot", L"a.b.c", L""})
    shellmask::Matches(mask, name);
}

void Pellori(Section& ini) {
  const pellori::WindowPos at = pellori::ClampWindowPos(
      {int(ini.Integer(L"MainLeft", 0)), int(ini.Integer(L"MainTop", 0))}, 1280, 1024);
  if (at.left < 0 || at.left > 1280 - 60 || at.top < 0 || at.top > 1024 - 60) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool codePage = (SetAnsiCodePageForTests(932), true);
  (void)codePage;
  Section ini;
  ini.keys = MainSection(std::string(reinterpret_cast<const char*>(data), size));
  Section copy = ini;
  Explorer(ini);
  Pellori(copy);
  return 0;
}
