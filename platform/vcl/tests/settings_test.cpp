// Writes Japanese or Korean settings through TIniFile and TRegistry, reads
// them back, and leaves the files for check_settings.py, which reads them on
// the Linux side with its own parser. VCL_LANG chooses ja (code page 932)
// or ko (949).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "vcl/vcl.h"

namespace {

struct Texts {
  const wchar_t* lang;
  unsigned codePage;
  const wchar_t* value;  // with a double-byte character whose trail byte is '\' where the code page has one
  const wchar_t* key;
  const wchar_t* path;
};

const Texts kJa{L"ja", 932, L"ﾌｧｲﾙ変換ｴﾗｰ 表示ソフト", L"表示", L"C:\\音楽\\表示.mp3"};
const Texts kKo{L"ko", 949, L"변경된 파일을 저장하시겠습니까?", L"확인", L"C:\\음악\\편지.dvf"};

const Texts& Current() {
  const char* lang = std::getenv("VCL_LANG");
  return lang && std::string(lang) == "ko" ? kKo : kJa;
}

// The build folder as wine sees it (drive Z: is the Linux root).
std::wstring OutputPath(const std::wstring& name) {
  const char* dir = std::getenv("BRINDLE_BINARY_DIR");
  std::wstring path = L"Z:" + Utf8ToWide(dir ? dir : "/tmp") + L"/" + name;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

TEST(Settings, TheAnsiCodePageIsTheLocales) { EXPECT_EQ(GetACP(), Current().codePage); }

TEST(Settings, IniRoundTrip) {
  const Texts& t = Current();
  std::wstring file = OutputPath(std::wstring(L"vcl_settings_") + t.lang + L".ini");
  RemoveFile(file);
  TIniFile ini(file);
  ini.WriteString(L"Main", L"Text", t.value);
  ini.WriteString(L"Main", t.key, t.path);
  ini.WriteInteger(L"Main", L"CardNum", 5);
  ini.WriteBool(L"Main", L"StayOnTop", true);
  ini.WriteInteger(L"Main", L"ColWidthM1", -99);
  EXPECT_EQ(ini.ReadString(L"Main", L"Text", L""), t.value);
  EXPECT_EQ(ini.ReadString(L"Main", t.key, L""), t.path);
  EXPECT_EQ(ini.ReadInteger(L"Main", L"CardNum", 0), 5);
  EXPECT_TRUE(ini.ReadBool(L"Main", L"StayOnTop", false));
  EXPECT_EQ(ini.ReadInteger(L"Main", L"Missing", 8880), 8880);
  EXPECT_EQ(ini.ReadString(L"Other", L"Text", L"default"), L"default");
  EXPECT_TRUE(ini.ValueExists(L"Main", L"cardnum"));
  EXPECT_TRUE(ini.SectionExists(L"Main"));
  EXPECT_EQ(ini.ReadSection(L"Main").size(), 5u);
  ini.WriteString(L"Temp", L"x", L"1");
  ini.EraseSection(L"Temp");
  EXPECT_FALSE(ini.SectionExists(L"Temp"));
}

// Text the code page cannot spell never goes as its nearest spelling
// ("café" as "cafe" names another file): it gets the default character,
// and the exact conversion says so. Display text may ask for the nearest.
TEST(Settings, NoNearestSpelling) {
  const Texts& t = Current();
  std::string ansi;
  EXPECT_FALSE(WideToAnsiExact(L"café 메모", ansi));
  EXPECT_EQ(ansi.substr(0, 5), "caf? ");
  EXPECT_EQ(WideToAnsi(L"café"), "caf?");
  EXPECT_EQ(WideToAnsiNearest(L"café"), "cafe");
  EXPECT_TRUE(WideToAnsiExact(t.value, ansi));
  EXPECT_EQ(AnsiToWide(ansi), t.value);
  EXPECT_TRUE(WideToAnsiExact(L"café 메모", ansi, CP_UTF8));  // UTF-8 spells all
  EXPECT_EQ(ansi, "caf\xC3\xA9 \xEB\xA9\x94\xEB\xAA\xA8");
}

// A file read through the ANSI interface (fopen), by its ANSI name.
std::string ReadAnsiFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// A path the code page cannot spell goes to ANSI interfaces by its short
// path, which names the file itself and never the one of the nearest
// spelling beside it; a file not made yet by its folder's short path; a
// path with neither goes nowhere. The settings file follows them.
TEST(Settings, PathsWithoutASpellingGoByTheirShortPaths) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"vcl-paths-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = dir + L"\\café 메모";
  CreateDirectoryW(dir.c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteTextFileLines(folder + L"\\café.dvf", {"named"});
  WriteTextFileLines(folder + L"\\cafe.dvf", {"nearest"});

  std::string ansi;
  ASSERT_TRUE(AnsiPath(folder + L"\\café.dvf", ansi));
  EXPECT_EQ(ReadAnsiFile(ansi), "named\r\n");
  EXPECT_EQ(LongPathName(AnsiToWide(ansi)), folder + L"\\café.dvf");
  ASSERT_TRUE(AnsiPath(folder + L"\\" + Current().key + L".ini", ansi));  // not made yet
  EXPECT_EQ(LongPathName(AnsiToWide(ExtractFilePath(ansi))), folder + L"\\");
  EXPECT_EQ(ExtractFileName(ansi), WideToAnsi(std::wstring(Current().key) + L".ini"));
  EXPECT_FALSE(AnsiPath(dir + L"\\nowhere é\\x.ini", ansi));
  EXPECT_EQ(ansi, "");
  ASSERT_TRUE(AnsiPath(dir + L"\\plain.ini", ansi));
  EXPECT_EQ(AnsiToWide(ansi), dir + L"\\plain.ini") << "a spelled path goes as it is";

  // Settings in that folder are written there, and read back.
  TIniFile ini(folder + L"\\settings.ini");
  ini.WriteString(L"Main", Current().key, Current().value);
  EXPECT_EQ(ini.ReadString(L"Main", Current().key, L""), Current().value);
  EXPECT_EQ(ReadTextFileLines(folder + L"\\settings.ini").size(), 2u);
  // A file that cannot be written (a folder in its place: wine lets its
  // root user write read-only files), or one with no spelling at all: a
  // settings writer reports that once and goes on.
  const std::wstring unwritable = folder + L"\\unwritable.ini";
  CreateDirectoryW(unwritable.c_str(), nullptr);
  int told = 0;
  TSettingsWriter writer;
  writer.OnFailure = [&] { ++told; };
  EXPECT_FALSE(writer.Write([&] { TIniFile(unwritable).WriteInteger(L"Main", L"Left", 1); }));
  EXPECT_FALSE(writer.Write([&] { TIniFile(dir + L"\\nowhere é\\x.ini").WriteInteger(L"Main", L"Left", 1); }));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(writer.Write([&] { TIniFile(dir + L"\\plain.ini").WriteInteger(L"Main", L"Left", 1); }));
  RemoveDirectoryW(unwritable.c_str());
  for (const wchar_t* f : {L"\\café.dvf", L"\\cafe.dvf", L"\\settings.ini"}) DeleteFileW((folder + f).c_str());
  RemoveDirectoryW(folder.c_str());
  DeleteFileW((dir + L"\\plain.ini").c_str());
  RemoveDirectoryW(dir.c_str());
}

TEST(Settings, RegistryRoundTrip) {
  const Texts& t = Current();
  std::wstring key = std::wstring(L"\\Software\\BrindleVclTest\\") + t.lang;
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey(key);
  ASSERT_FALSE(reg.OpenKey(key, false));
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString(L"", t.value);  // the default value
  reg.WriteString(t.key, t.value);
  reg.WriteInteger(L"Count", 3);
  EXPECT_EQ(reg.ReadString(L""), t.value);
  EXPECT_EQ(reg.ReadString(t.key), t.value);
  EXPECT_EQ(reg.ReadInteger(L"Count"), 3);
  EXPECT_THROW(reg.ReadString(L"Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(t.key), ERegistryException);
  EXPECT_EQ(reg.GetValueNames().size(), 3u);
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(std::wstring(L"\\Software\\BrindleVclTest\\") + t.lang + L"\\" + t.key, true));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::wstring>{t.key});
  // Leave the key in a file for the check on the Linux side (saving a key
  // takes the backup privilege).
  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &tp.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  CloseHandle(token);
  std::wstring file = OutputPath(std::wstring(L"vcl_settings_") + t.lang + L".reg");
  RemoveFile(file);
  EXPECT_EQ(RegSaveKeyW(reg.CurrentKey(), file.c_str(), nullptr), ERROR_SUCCESS);
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey(key));
  EXPECT_FALSE(reg.KeyExists(key));
}

// A key goes with every subkey below it, however deep, and their values;
// the root key itself is never emptied.
TEST(Settings, RegistryDeleteKeyTakesTheWholeTree) {
  const std::wstring key = std::wstring(L"Software\\BrindleVclTest\\Tree_") + Current().lang;
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  for (const wchar_t* sub : {L"", L"\\a", L"\\a\\deeper", L"\\a\\deeper\\deepest", L"\\b", L"\\c"}) {
    ASSERT_TRUE(reg.OpenKey(key + sub, true));
    reg.WriteString(Current().key, Current().value);
    reg.CloseKey();
  }
  EXPECT_TRUE(reg.DeleteKey(key));
  EXPECT_FALSE(reg.KeyExists(key));
  EXPECT_TRUE(reg.KeyExists(L"Software")) << "only the key and what is below it";
  EXPECT_FALSE(reg.DeleteKey(key)) << "a key that is not there";
  EXPECT_FALSE(reg.DeleteKey(L"\\"));
  EXPECT_TRUE(reg.KeyExists(L"Software"));
}

}  // namespace
