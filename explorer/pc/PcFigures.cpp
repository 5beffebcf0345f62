#include "pc/PcFigures.h"

namespace dovrel {

uint64_t ClusterRoundedSize(uint64_t bytes, uint32_t clusterSize) {
  if (clusterSize == 0 || bytes % clusterSize == 0) return bytes;
  return (bytes / clusterSize + 1) * clusterSize;
}

std::wstring ObjectCountText(int count, bool selection) {
  return std::to_wstring(count) + (selection ? L" 個のオブジェクトを選択" : L" 個のオブジェクト");
}

std::wstring SelectionSizeText(uint64_t bytes, const NumberStyle& style) {
  if (bytes == 0) return L"";
  return KiBOrMiBText(bytes, style);
}

std::wstring FolderSizeText(uint64_t totalBytes, uint64_t freeKB, const NumberStyle& style) {
  // Whole megabytes, rounded half up.
  const uint64_t freeMB = (freeKB + 512) / 1024;
  if (freeKB == 0) return L"";
  return KiBOrMiBText(totalBytes, style) + L" (空きディスク領域 : " + GroupDigits(freeMB, style) + L"MB)";
}

std::wstring NewFolderName(const std::wstring& folder, const std::function<bool(const std::wstring&)>& exists) {
  const std::wstring base = folder + L"新しいフォルダ";
  std::wstring name = base;
  for (unsigned n = 2; exists(name) && n < 100000; ++n) name = base + L" (" + std::to_wstring(n) + L")";
  return name;
}

}  // namespace dovrel
