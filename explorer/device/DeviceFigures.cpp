#include "device/DeviceFigures.h"

namespace dovrel {

std::wstring GroupDigits(uint64_t value, const NumberStyle& style) {
  std::wstring digits = std::to_wstring(value);
  std::wstring out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += style.thousands;
    out += digits[i];
  }
  return out;
}

std::wstring FixedTwo(uint64_t hundredths, const NumberStyle& style) {
  std::wstring out = GroupDigits(hundredths / 100, style);
  const unsigned cents = static_cast<unsigned>(hundredths % 100);
  out += style.decimal;
  out += static_cast<wchar_t>(L'0' + cents / 10);
  out += static_cast<wchar_t>(L'0' + cents % 10);
  return out;
}

uint64_t HundredthsOf(uint64_t bytes, uint64_t unit) {
  // Whole units and the remainder apart, so that bytes * 100 cannot wrap.
  return bytes / unit * 100 + (bytes % unit * 100 + unit / 2) / unit;
}

std::wstring SizeColumnText(uint64_t bytes, const NumberStyle& style) {
  const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return GroupDigits(kib, style) + L"KB";
}

std::wstring KiBOrMiBText(uint64_t bytes, const NumberStyle& style) {
  if (bytes / 1024 >= 1024) return MiBText(bytes, style);
  return FixedTwo(HundredthsOf(bytes, 1024), style) + L"KB";
}

std::wstring MiBText(uint64_t bytes, const NumberStyle& style) {
  return FixedTwo(HundredthsOf(bytes, 1048576), style) + L"MB";
}

uint64_t FlashMegabytes(uint64_t totalBytes) { return totalBytes / 1048576 + 1; }

int UsagePercent(uint64_t totalBytes, uint64_t freeBytes) {
  if (totalBytes == 0 || freeBytes >= totalBytes) return 0;
  uint64_t used = totalBytes - freeBytes;
  // Keep used * 200 within 64 bits; the lost low bits cannot move a percent.
  while (totalBytes > (uint64_t{1} << 56)) {
    totalBytes >>= 1;
    used >>= 1;
  }
  uint64_t q = used * 100 / totalBytes;
  const uint64_t twiceRest = used * 100 % totalBytes * 2;
  // Halves go to the even neighbour, as the bar always rounded.
  if (twiceRest > totalBytes || (twiceRest == totalBytes && (q & 1))) ++q;
  return q > 100 ? 100 : static_cast<int>(q);
}

}  // namespace dovrel
