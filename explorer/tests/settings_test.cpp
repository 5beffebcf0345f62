// Dovrel.ini's section "Main": defaults, damaged values, round trip.
#include <gtest/gtest.h>

#include <map>

#include "Settings.h"

namespace dovrel {
namespace {

// The section as the platform's INI functions treat it: text values,
// integers parsed leniently (a non-number reads as the default).
struct MapSection : IniSection {
  std::map<std::wstring, std::wstring> keys;
  std::wstring ReadString(const std::wstring& k, const std::wstring& d) override {
    auto it = keys.find(k);
    return it == keys.end() ? d : it->second;
  }
  int ReadInteger(const std::wstring& k, int d) override {
    auto it = keys.find(k);
    if (it == keys.end()) return d;
    try {
      size_t used = 0;
      const int v = std::stoi(it->second, &used);
      return used == it->second.size() ? v : d;
    } catch (...) {
      return d;
    }
  }
  bool ReadBool(const std::wstring& k, bool d) override { return ReadInteger(k, d ? 1 : 0) != 0; }
  void WriteString(const std::wstring& k, const std::wstring& v) override { keys[k] = v; }
  void WriteInteger(const std::wstring& k, int v) override { keys[k] = std::to_wstring(v); }
  void WriteBool(const std::wstring& k, bool v) override { keys[k] = v ? L"1" : L"0"; }
};

TEST(Settings, EmptySectionGivesDefaults) {
  MapSection ini;
  const Settings s = LoadSettings(ini, L"ＭＳ Ｐゴシック", -12, 3);
  EXPECT_EQ(s.eqMode, 0);
  EXPECT_EQ(s.spMode, 0);
  EXPECT_FALSE(s.mtMode);
  EXPECT_EQ(s.revMode, 0);
  EXPECT_EQ(s.cardNum, 0);
  EXPECT_EQ(s.fontName, L"ＭＳ Ｐゴシック");
  EXPECT_EQ(s.fontHeight, -12);
  EXPECT_FALSE(s.fontBold);
  EXPECT_FALSE(s.fontItalic);
  for (int w : s.colWidth) EXPECT_EQ(w, kColumnAbsent);
  for (int w : s.colWidthM) EXPECT_EQ(w, kColumnAbsent);
  EXPECT_EQ(s.cddbServer, kDefaultCddbServer);
  EXPECT_EQ(s.cddbPort, 8880);
}

TEST(Settings, OutOfRangeValuesFallBack) {
  MapSection ini;
  ini.keys = {{L"EQMode", L"6"},       {L"SPMode", L"-1"},    {L"RevMode", L"4"},
              {L"CardNum", L"7"},      {L"DFontName", L""},   {L"DFontHeight", L"0"},
              {L"ColWidth0", L"-99"},  {L"ColWidth1", L"90000"},
              {L"ColWidth2", L"abc"},  {L"ColWidthM1", L"-99"},
              {L"ColWidthM0", L"-2"},  {L"CDDBPort", L"70000"}, {L"CDDBServer", L""}};
  const Settings s = LoadSettings(ini, L"Tahoma", -11, 3);
  EXPECT_EQ(s.eqMode, 0);
  EXPECT_EQ(s.spMode, 0);
  EXPECT_EQ(s.revMode, 0);  // only three presets
  EXPECT_EQ(s.cardNum, 0);  // folder A
  EXPECT_EQ(s.fontName, L"Tahoma");
  EXPECT_EQ(s.fontHeight, -11);
  EXPECT_EQ(s.colWidth[0], kColumnAbsent);
  EXPECT_EQ(s.colWidth[1], kColumnAbsent);
  EXPECT_EQ(s.colWidth[2], kColumnAbsent);
  EXPECT_EQ(s.colWidthM[0], -2);  // auto-size is a width Windows knows
  EXPECT_EQ(s.colWidthM[1], kColumnAbsent);
  EXPECT_EQ(s.cddbPort, 8880);
  EXPECT_EQ(s.cddbServer, kDefaultCddbServer);

  ini.keys = {{L"RevMode", L"3"}, {L"CardNum", L"5"}, {L"EQMode", L"5"}, {L"SPMode", L"8"}};
  const Settings t = LoadSettings(ini, L"Tahoma", -11, 3);
  EXPECT_EQ(t.revMode, 3);
  EXPECT_EQ(t.cardNum, 5);
  EXPECT_EQ(t.eqMode, 5);
  EXPECT_EQ(t.spMode, 8);
}

TEST(Settings, RoundTripWritesEveryKeyButTheServer) {
  Settings s;
  s.eqMode = 3;
  s.spMode = 7;
  s.mtMode = true;
  s.revMode = 2;
  s.cardNum = 4;
  s.fontName = L"ＭＳ ゴシック";
  s.fontHeight = -16;
  s.fontBold = true;
  s.fontItalic = true;
  for (int i = 0; i < kShellColumns; ++i) s.colWidth[i] = 50 + i;
  s.colWidthM = {200, kColumnAbsent};
  s.cddbServer = L"cddb.example";
  s.cddbPort = 1234;
  MapSection ini;
  SaveSettings(ini, s);
  EXPECT_EQ(ini.keys.size(), 9u + kShellColumns + kDeviceColumns);
  EXPECT_EQ(ini.keys.count(L"CDDBServer"), 0u);
  EXPECT_EQ(ini.keys.count(L"CDDBPort"), 0u);
  const Settings r = LoadSettings(ini, L"Tahoma", -11, 2);
  EXPECT_EQ(r.eqMode, 3);
  EXPECT_EQ(r.spMode, 7);
  EXPECT_TRUE(r.mtMode);
  EXPECT_EQ(r.revMode, 2);
  EXPECT_EQ(r.cardNum, 4);
  EXPECT_EQ(r.fontName, s.fontName);
  EXPECT_EQ(r.fontHeight, -16);
  EXPECT_TRUE(r.fontBold);
  EXPECT_TRUE(r.fontItalic);
  EXPECT_EQ(r.colWidth, s.colWidth);
  EXPECT_EQ(r.colWidthM, s.colWidthM);
}

// Sizes from a larger screen shrink until the neighbour has its least; a
// size that fits, even a small one the user dragged, stays as it is.
TEST(Settings, StoredPaneSizesAreFittedToTheRoom) {
  const struct {
    int stored, room, least, neighbourLeast, fitted;
  } cases[] = {
      {150, 840, 120, 120, 150},   // fits
      {60, 840, 120, 120, 60},     // the user's own small size
      {720, 840, 120, 120, 720},   // exactly leaves the neighbour its least
      {1300, 840, 120, 120, 720},  // from a taller screen
      {1800, 1277, 120, 160, 1117},
      {300, 200, 120, 120, 120},   // too little room for both: the pane keeps its least
      {100, 200, 120, 120, 100},   // already below its least: never made larger
      {300, 50, 120, 120, 50},     // not even that: all there is
      {300, -20, 120, 120, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitPaneSize(c.stored, c.room, c.least, c.neighbourLeast), c.fitted) << c.stored << " in " << c.room;
}

}  // namespace
}  // namespace dovrel
