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

// The kernel's rule breaks, and the IRPs that were never completed.
inline std::string Faults() {
  std::string all;
  for (auto &f : W().faults) all += f + "\n";
  for (auto &f : W().UncompletedIrps()) all += f + "\n";
  return all;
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

  // Removes the device and unplugs the player: nothing may stay behind.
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
