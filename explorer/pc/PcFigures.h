// The PC pane's figures: needed device space in whole clusters, the two
// status-bar texts, and the names of new folders. Portable: no Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/DeviceFigures.h"

namespace dovrel {

// One file's room on the player: its size rounded up to whole clusters
// (the plain size while the cluster size is 0).
uint64_t ClusterRoundedSize(uint64_t bytes, uint32_t clusterSize);

// Status panel 0: "n 個のオブジェクトを選択" or "n 個のオブジェクト".
std::wstring ObjectCountText(int count, bool selection);
// Status panel 1 for a selection: "" for 0 bytes, else KB or MB with two decimals.
std::wstring SelectionSizeText(uint64_t bytes, const NumberStyle& style);
// Status panel 1 without a selection: the folder's total and the drive's
// free space; "" when the free space is 0 (or unknown).
std::wstring FolderSizeText(uint64_t totalBytes, uint64_t freeKB, const NumberStyle& style);

// 新しいフォルダ, 新しいフォルダ (2), (3) ... : the first that `exists` denies.
std::wstring NewFolderName(const std::wstring& folder, const std::function<bool(const std::wstring&)>& exists);

}  // namespace dovrel
