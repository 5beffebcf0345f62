// The simulated player's own rules: 8.3 short names, folder names, settings.
#include "PlayerFolder.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parvex {
namespace {

TEST(ShortNames, EightThreeNamesKeepTheirNameOthersGetANumberedOne) {
  const struct {
    const wchar_t* longName;
    std::vector<std::string> taken;
    const char* expected;
  } cases[] = {
      {L"README.TXT", {}, "README.TXT"},
      {L"readme.txt", {}, "README.TXT"},
      {L"readme.txt", {"README.TXT"}, "README~1.TXT"},
      {L"NOEXT", {}, "NOEXT"},
      {L"Hello Brindle.mp3", {}, "HELLOB~1.MP3"},
      {L"Hello Brindle.mp3", {"HELLOB~1.MP3"}, "HELLOB~2.MP3"},
      {L"Track.1.final.mpeg", {}, "TRACK1~1.MPE"},
      {L"a+b=c.mp3", {}, "A_B_C~1.MP3"},
      {L"ソフト表.mp3", {}, "____~1.MP3"},
      {L".profile", {}, "PROFIL~1"},
      {L"NINECHARS.TXT", {}, "NINECH~1.TXT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortNameFor(c.longName, c.taken), c.expected) << c.expected;

  // Past nine collisions the base gives way to the longer number.
  std::vector<std::string> taken;
  for (int n = 1; n <= 9; ++n) taken.push_back("HELLOB~" + std::to_string(n) + ".MP3");
  EXPECT_EQ(ShortNameFor(L"Hello Brindle.mp3", taken), "HELLO~10.MP3");
}

TEST(Folders, RootNamesAreFoundBlankPaddedAndInAnyCase) {
  const struct {
    const char* name;
    int length;
    int folder;
  } cases[] = {
      {"A       ", 8, 0}, {"d", 8, 3}, {"MUSIC   ", 8, 4}, {"music", 5, 4}, {"DATA", 8, 5},
      {"MUSICAL ", 8, -1}, {"", 8, -1}, {"MUSIC", 3, -1}, {"DATAXXXXX", 8, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFolder(c.name, c.length), c.folder) << c.name;
  EXPECT_EQ(FindFolder(nullptr, 8), -1);
}

TEST(Settings, SizesAndFailingCalls) {
  const struct {
    const wchar_t* text;
    bool ok;
    uint64_t bytes;
  } sizes[] = {
      {L"1234", true, 1234}, {L"64K", true, 65536}, {L" 256m ", true, 256u << 20},
      {L"1G", true, 1u << 30}, {L"", false, 0}, {L"12Q", false, 0}, {L"M", false, 0},
      {L"99999999999999999999", false, 0},
  };
  for (const auto& c : sizes) {
    uint64_t got = 0;
    EXPECT_EQ(ParseSize(c.text, &got), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes);
    }
  }
  Settings s;
  s.failing = ParseCalls(L"upload, Format,bogus");
  EXPECT_TRUE(s.Fails(Call::Upload));
  EXPECT_TRUE(s.Fails(Call::Format));
  EXPECT_FALSE(s.Fails(Call::Download));
  EXPECT_TRUE(s.Answers(Call::Version));
  s.unplugged = true;
  EXPECT_FALSE(s.Answers(Call::Version));
}

TEST(Capacity, UnitsAreThousandPer1024Bytes) {
  EXPECT_EQ(ToUnits(1024), 1000u);
  EXPECT_EQ(ToUnits(256u << 20), 262144000u);
  EXPECT_EQ(ToUnits(uint64_t(1) << 40), 0xFFFFFFFFu);
  EXPECT_EQ(ClusterBytes(0), 0u);
  EXPECT_EQ(ClusterBytes(1), 16384u);
  EXPECT_EQ(ClusterBytes(16385), 32768u);
}

TEST(Listing, AFolderShowsItsFilesWithShortAndLongNames) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring dir = std::wstring(tmp) + L"parvex-listing-test";
  CreateDirectoryW(dir.c_str(), nullptr);
  const wchar_t* names[] = {L"README.TXT", L"notes.txt", L"Long name.mp3", L"Long names.mp3",
                            L".parvex-1-2.part"};
  for (const wchar_t* n : names) {
    HANDLE h = CreateFileW((dir + L"\\" + n).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, "abc", 3, &put, nullptr);
    CloseHandle(h);
  }
  CreateDirectoryW((dir + L"\\sub").c_str(), nullptr);

  auto files = ListFiles(dir);
  ASSERT_EQ(files.size(), 4u) << "no sub-folders, no partial files";
  const struct {
    const char* shortName;
    const char* longName;
  } expected[] = {{"LONGNA~1.MP3", "Long name.mp3"},
                  {"LONGNA~2.MP3", "Long names.mp3"},
                  {"README.TXT", nullptr},  // its own short name: no long name
                  {"NOTES.TXT", "notes.txt"}};
  for (size_t i = 0; i < 4; ++i) {
    const FileEntry& e = files[i].entry;
    EXPECT_STREQ(e.ShortName, expected[i].shortName);
    EXPECT_EQ(e.LongNameValid, expected[i].longName ? 1 : 0) << e.ShortName;
    if (expected[i].longName) {
      EXPECT_STREQ(e.LongName, expected[i].longName);
    }
    EXPECT_EQ(e.Size, 3u);
  }
  EXPECT_EQ(std::string(files[0].entry.RawShortName, 8), "LONGNA~1");
  EXPECT_EQ(std::string(files[3].entry.RawShortName, 8), "NOTES   ");

  for (const wchar_t* n : names) DeleteFileW((dir + L"\\" + n).c_str());
  RemoveDirectoryW((dir + L"\\sub").c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace parvex
