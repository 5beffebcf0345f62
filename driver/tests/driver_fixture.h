// Test support for Dwellin under the test kernel: the driver loaded with a
// device for a simulated player, and helpers over the kernel's log.
#pragma once

#include "testkernel.h"
#include "vendorcodes.h"

extern "C" {
#include "dwellin.h"
}

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace dwellin_test {

using kt::Piece;
using kt::Request;
using kt::W;
using Bytes = std::vector<uint8_t>;

constexpr NTSTATUS kPending = STATUS_PENDING;

inline Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7 + (i >> 8));
  return b;
}

// The remove lock of a device that the driver deleted at its removal: every
// hold given back, the initial one by the removal itself, and none twice.
// A count above 0 is a hold kept past the removal; below 0, a hold given
// back twice, which on Windows lets a removal delete the device while a
// request still holds it.
inline std::string RemoveLockFaults() {
  std::string all;
  for (PDEVICE_OBJECT dev : W().deleted) {
    auto *pdx = static_cast<PDeviceExtension>(dev->DeviceExtension);
    if (pdx->RemoveLock.Removing && pdx->RemoveLock.Count != 0)
      all += "device removed with its remove lock's count at " +
             std::to_string(pdx->RemoveLock.Count) +
             " instead of 0: a hold given back twice, or kept\n";
  }
  return all;
}

// The kernel's rule breaks, the IRPs that were never completed and the
// remove locks that removed devices left unbalanced.
inline std::string Faults() {
  std::string all;
  for (auto &f : W().faults) all += f + "\n";
  for (auto &f : W().UncompletedIrps()) all += f + "\n";
  for (auto &f : W().IrpsWrittenPastTheirEnd()) all += f + "\n";
  return all + RemoveLockFaults();
}

inline bool Logged(const std::string &line) {
  return std::find(W().log.begin(), W().log.end(), line) != W().log.end();
}

inline std::vector<std::string> LogFrom(size_t from, const std::string &prefix = "") {
  std::vector<std::string> out;
  for (size_t i = from; i < W().log.size(); ++i)
    if (W().log[i].compare(0, prefix.size(), prefix) == 0) out.push_back(W().log[i]);
  return out;
}

class Driver : public ::testing::Test {
protected:
  void SetUp() override { W().Reset(); }
  void TearDown() override {
    EXPECT_EQ("", Faults());
    W().Reset();
  }

  // Loads the driver and adds a device for `player`.
  void Add(const kt::Player &player = kt::StandardPlayer()) {
    NTSTATUS status;
    W().LoadDriver(&status);
    ASSERT_EQ(STATUS_SUCCESS, status);
    pdo = W().Plug(player);
    ASSERT_EQ(STATUS_SUCCESS, W().AddDevice(pdo));
    fdo = W().Fdo(pdo);
    ASSERT_NE(nullptr, fdo);
    pdx = static_cast<PDeviceExtension>(fdo->DeviceExtension);
  }

  void Start(const kt::Player &player = kt::StandardPlayer()) {
    Add(player);
    ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  }

  // Removes the device and unplugs the player: nothing may stay behind
  // (every hold of the remove lock given back once is checked with the
  // other faults at the test's end).
  void RemoveAll() {
    EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_REMOVE_DEVICE));
    EXPECT_FALSE(W().Exists(fdo));
    W().Run();
    for (Request *r : std::vector<Request *>(W().requests)) W().Free(r);
    W().Unplug(pdo);
    EXPECT_EQ(0u, W().LiveBlocks()) << ::testing::PrintToString(W().LiveBlockNames());
  }

  PDEVICE_OBJECT pdo = nullptr, fdo = nullptr;
  PDeviceExtension pdx = nullptr;
};


}  // namespace dwellin_test
