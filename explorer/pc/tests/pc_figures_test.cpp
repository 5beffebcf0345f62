// The PC pane's figures: cluster rounding, the status texts, new folder names.
#include <gtest/gtest.h>

#include <set>

#include "pc/PcFigures.h"

namespace dovrel {
namespace {

TEST(PcFigures, NeededSpaceInWholeClusters) {
  const struct {
    uint64_t bytes;
    uint32_t cluster;
    uint64_t needed;
  } cases[] = {
      {1, 4096, 4096},       {4096, 4096, 4096}, {4097, 4096, 8192}, {0, 4096, 0},
      {4097, 0, 4097},       {1, 16384, 16384},
      {5000000000ull, 16384, 5000003584ull},  // beyond 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(ClusterRoundedSize(c.bytes, c.cluster), c.needed) << c.bytes;
  // A 1-byte and a 4096-byte file: 4097 bytes, 8192 needed.
  EXPECT_EQ(ClusterRoundedSize(1, 4096) + ClusterRoundedSize(4096, 4096), 8192u);
}

TEST(PcFigures, StatusTexts) {
  const NumberStyle style;
  EXPECT_EQ(ObjectCountText(2, true), L"2 個のオブジェクトを選択");
  EXPECT_EQ(ObjectCountText(0, false), L"0 個のオブジェクト");
  EXPECT_EQ(SelectionSizeText(4097, style), L"4.00KB");
  EXPECT_EQ(SelectionSizeText(0, style), L"");  // folders only
  EXPECT_EQ(SelectionSizeText(3500000, style), L"3.34MB");
  EXPECT_EQ(FolderSizeText(3500000, 2000000, style), L"3.34MB (空きディスク領域 : 1,953MB)");
  EXPECT_EQ(FolderSizeText(3500000, 0, style), L"");  // a network path
  EXPECT_EQ(FolderSizeText(0, 1024, style), L"0.00KB (空きディスク領域 : 1MB)");
}

TEST(PcFigures, NewFolderTakesTheNextFreeNumber) {
  std::set<std::wstring> existing;
  auto exists = [&](const std::wstring& n) { return existing.count(n) > 0; };
  EXPECT_EQ(NewFolderName(L"C:\\x\\", exists), L"C:\\x\\新しいフォルダ");
  existing = {L"C:\\x\\新しいフォルダ", L"C:\\x\\新しいフォルダ (2)"};
  EXPECT_EQ(NewFolderName(L"C:\\x\\", exists), L"C:\\x\\新しいフォルダ (3)");
  existing = {L"C:\\x\\新しいフォルダ", L"C:\\x\\新しいフォルダ (3)"};
  EXPECT_EQ(NewFolderName(L"C:\\x\\", exists), L"C:\\x\\新しいフォルダ (2)");
}

}  // namespace
}  // namespace dovrel
