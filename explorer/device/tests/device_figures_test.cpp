// Texts of the device pane's rows, labels, usage bar and status bar.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/DeviceFigures.h"

namespace dovrel {
namespace {

const NumberStyle kUs{L',', L'.'};
const NumberStyle kEurope{L'.', L','};

TEST(DeviceFigures, SizeColumnRoundsKibibytesUp) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0KB"},           {1, L"1KB"},
      {1024, L"1KB"},        {1025, L"2KB"},
      {1048576, L"1,024KB"}, {999 * 1024, L"999KB"},
      {1000 * 1024, L"1,000KB"},
      {4294967295u, L"4,194,304KB"},  // the largest device size
  };
  for (const auto& c : cases) EXPECT_EQ(SizeColumnText(c.bytes, kUs), c.text) << c.bytes;
  EXPECT_EQ(SizeColumnText(1048576, kEurope), L"1.024KB");
}

TEST(DeviceFigures, GroupedAndFixedNumbers) {
  EXPECT_EQ(GroupDigits(0, kUs), L"0");
  EXPECT_EQ(GroupDigits(999, kUs), L"999");
  EXPECT_EQ(GroupDigits(1000, kUs), L"1,000");
  EXPECT_EQ(GroupDigits(123456789, kUs), L"123,456,789");
  EXPECT_EQ(GroupDigits(4294967296ull * 3, kUs), L"12,884,901,888");
  EXPECT_EQ(FixedTwo(0, kUs), L"0.00");
  EXPECT_EQ(FixedTwo(5, kUs), L"0.05");
  EXPECT_EQ(FixedTwo(123456, kUs), L"1,234.56");
  EXPECT_EQ(FixedTwo(123456, kEurope), L"1.234,56");
}

TEST(DeviceFigures, KiBBelowOneMiBThenMiB) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0.00KB"},
      {512, L"0.50KB"},
      {1536, L"1.50KB"},
      {1048575, L"1,024.00KB"},  // 1023.999 KiB, shown rounded
      {1048576, L"1.00MB"},
      {5 * 1048576 + 524288, L"5.50MB"},
      // Sums past 4 GB stay exact: 64-bit arithmetic.
      {5ull * 1024 * 1048576, L"5,120.00MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(KiBOrMiBText(c.bytes, kUs), c.text) << c.bytes;
  EXPECT_EQ(MiBText(0, kUs), L"0.00MB");
  EXPECT_EQ(MiBText(32000000, kUs), L"30.52MB");
}

TEST(DeviceFigures, FlashMegabytes) {
  EXPECT_EQ(FlashMegabytes(64000000), 62u);
  EXPECT_EQ(FlashMegabytes(0), 1u);
  EXPECT_EQ(FlashMegabytes(1048576), 2u);
  EXPECT_EQ(FlashMegabytes(0xFFFFFFFFu), 4096u);  // a total of 999 units
}

TEST(DeviceFigures, UsagePercentRoundsHalfToEvenWithinBounds) {
  const struct {
    uint64_t total, free;
    int percent;
  } cases[] = {
      {0, 0, 0},  {0, 100, 0},          // no capacity known
      {100, 50, 50}, {200, 101, 50},    // 49.5 -> 50 (even)
      {200, 99, 50},                    // 50.5 -> 50 (even)
      {200, 97, 52},                    // 51.5 -> 52
      {100, 0, 100}, {100, 100, 0},
      {100, 250, 0},                    // more free than total: clamped
      {64000000, 32000000, 50},
      {0xFFFFFFFFu, 1, 100},            // no 32-bit overflow
      {0xFFFFFFFFu, 0x7FFFFFFFu, 50},
      {uint64_t{1} << 62, uint64_t{1} << 61, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UsagePercent(c.total, c.free), c.percent) << c.total << " " << c.free;
}

}  // namespace
}  // namespace dovrel
