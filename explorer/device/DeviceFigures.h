// Number and size texts of the device pane: list rows, flash labels, usage
// bar and status bar. All arithmetic is 64-bit, so that sums of many large
// files and capacities near 4 GB neither wrap nor overflow.
#pragma once

#include <cstdint>
#include <string>

namespace dovrel {

// The user's separators; the Windows side reads them from the locale.
struct NumberStyle {
  wchar_t thousands = L',';
  wchar_t decimal = L'.';
};

// "1,234,567": digits grouped by three ("###,###,###"; 0 gives "0").
std::wstring GroupDigits(uint64_t value, const NumberStyle& style);

// A quantity in hundredths, as "###,##0.00" (e.g. 123456 -> "1,234.56").
std::wstring FixedTwo(uint64_t hundredths, const NumberStyle& style);

// bytes / unit in hundredths, rounded half away from zero.
uint64_t HundredthsOf(uint64_t bytes, uint64_t unit);

// Size column of a device row: kibibytes rounded up, grouped, then "KB"
// (1 byte and 1024 bytes give "1KB", 1025 bytes "2KB", 0 bytes "0KB").
std::wstring SizeColumnText(uint64_t bytes, const NumberStyle& style);

// Status bar size: "###,##0.00KB" below 1024 KiB, else "###,##0.00MB".
std::wstring KiBOrMiBText(uint64_t bytes, const NumberStyle& style);

// "###,##0.00MB" of bytes / 1048576.
std::wstring MiBText(uint64_t bytes, const NumberStyle& style);

// Flash memory size in whole megabytes as the label shows it:
// total div 1048576 + 1 (64,000,000 bytes give 62).
uint64_t FlashMegabytes(uint64_t totalBytes);

// Used share of the flash memory in percent, rounded half to even and kept
// within 0..100; 0 when the total is 0 or more is free than there is.
int UsagePercent(uint64_t totalBytes, uint64_t freeBytes);

}  // namespace dovrel
