#include "device/ReceiveRules.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace dovrel;

TEST(ReceiveRules, DeviceNamesThatMayBecomePcNames) {
  const struct {
    std::wstring name;
    bool safe;
  } cases[] = {
      {L"song.mp3", true},
      {L"表ソ\x30C2.mp3", true},
      {L"a..b.mp3", true},
      {L".hidden", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"...", false},
      {L"..\\evil.mp3", false},
      {L"../evil.mp3", false},
      {L"sub\\x.mp3", false},
      {L"C:x.mp3", false},
      {L"C:\\Windows\\x.dll", false},
      {L"\\\\server\\share\\x", false},
      {L"name\x0001.mp3", false},
      {L"line\nbreak", false},
      {L"tab\t.mp3", false},
      {L"del\x007F", false},
      {L"wild*.mp3", false},
      {L"what?.mp3", false},
      {L"a<b>.mp3", false},
      {L"pipe|.mp3", false},
      {L"quote\".mp3", false},
      {L"trailing.", false},
      {L"trailing ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeDeviceName(c.name), c.safe) << c.name.size();
}

TEST(ReceiveRules, DeleteListLeavesOutNamesThatWouldSplitIt) {
  std::vector<std::string> skipped;
  EXPECT_EQ(DeleteList({"a.mp3", "b c.mp3", "\x83\x5c.mp3"}, &skipped), "a.mp3>b c.mp3>\x83\x5c.mp3>");
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(DeleteList({"a>b.mp3", "keep.mp3", "", ">"}, &skipped), "keep.mp3>");
  EXPECT_EQ(skipped, (std::vector<std::string>{"a>b.mp3", "", ">"}));
  EXPECT_EQ(DeleteList({}, nullptr), "");
}

TEST(ReceiveRules, FreeSpaceInSixtyFourBits) {
  const uint64_t GiB = 1ull << 30;
  const struct {
    uint64_t bytes, freeKiB;
    bool fits;
  } cases[] = {
      {1000, 1, true},
      {1024, 1, true},
      {1025, 1, false},
      {0, 0, true},
      {1, 0, false},
      // exactly 100 GiB free (and 4 GiB free) is a lot of room, not none
      {4000000000ull, 100 * GiB / 1024, true},
      {4 * GiB - 1, 4 * GiB / 1024, true},
      {4 * GiB + 1, 4 * GiB / 1024, false},
      {UINT64_MAX, UINT64_MAX / 1024, false},
      {UINT64_MAX, UINT64_MAX, true},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsOnDisk(c.bytes, c.freeKiB), c.fits) << c.bytes << " " << c.freeKiB;
  EXPECT_TRUE(IsNetworkFolder(L"\\\\server\\share\\"));
  EXPECT_FALSE(IsNetworkFolder(L"C:\\music\\"));
  EXPECT_FALSE(IsNetworkFolder(L"\\"));
}

TEST(ReceiveRules, PrintedListLayout) {
  const struct {
    int names, pages;
  } pages[] = {{1, 1}, {49, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 3}, {0, 0}};
  for (const auto& p : pages) EXPECT_EQ(PrintPageCount(p.names), p.pages) << p.names;

  const struct {
    int number, names;
    const wchar_t* text;
  } rows[] = {
      {1, 7, L"[1] x"},       {7, 7, L"[7] x"},         {1, 9, L"[1] x"},        {1, 10, L"[01] x"},
      {12, 12, L"[12] x"},    {1, 99, L"[01] x"},       {1, 100, L"[001] x"},    {51, 51, L"[51] x"},
      {999, 999, L"[999] x"}, {1, 1000, L"[1] x"},      {1000, 1000, L"[1000] x"},
  };
  for (const auto& r : rows) EXPECT_EQ(PrintRow(r.number, r.names, L"x"), r.text) << r.number << "/" << r.names;
  EXPECT_EQ(PrintHeader(2, 3, L"2026/12/14"), L"[File List]       Page: 2/3     Date: 2026/12/14");
}

TEST(ReceiveRules, ScanGaugeStaysInRange) {
  const struct {
    int64_t done, total;
    int percent;
  } cases[] = {
      {0, 100, 0},   {1, 100, 1},     {50, 100, 50},   {100, 100, 100},
      {1, 1, 100},   {1, 0, 100},     {0, 0, 0},       {200, 100, 100},
      {-5, 100, 0},  {1, 3, 33},
      // a 32-bit product would wrap here
      {0x7FFFFFFF, 0x7FFFFFFF, 100}, {0x40000000, 0x7FFFFFFF, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}
