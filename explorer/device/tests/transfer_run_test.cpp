// The transfer dialog's copy: delay, start, progress, cancel, results.
#include <gtest/gtest.h>

#include "device/TransferRun.h"
#include "FakeDevice.h"

namespace dovrel {
namespace {

struct DialogStub : TransferView {
  int gauge = 0, gaugeSets = 0, errors = 0, closes = 0, delayStops = 0;
  void* Window() override { return this; }
  int GaugePosition() override { return gauge; }
  void SetGaugePosition(int p) override {
    gauge = p;
    ++gaugeSets;
  }
  void StopDelay() override { ++delayStops; }
  void ErrorBox() override { ++errors; }
  void CloseDialog() override { ++closes; }
};

class TransferRunTest : public ::testing::Test {
 protected:
  void Start(bool toDevice = true) {
    run.Prepare(L"C:\\Music\\Song.mp3", toDevice);
    run.Shown();
    run.DelayElapsed();
  }
  testing::FakePlayer player;
  DialogStub dialog;
  TransferRun run{player, dialog};
};

TEST_F(TransferRunTest, ProgressThenDone) {
  Start();
  EXPECT_EQ(player.writes, 1);
  run.Progress(kTransferStarted, 0);
  for (long p : {10, 10, 10, 55, 100, 250}) run.Progress(kTransferProgress, p);
  EXPECT_EQ(dialog.gaugeSets, 3);  // repeats do not repaint
  EXPECT_EQ(dialog.gauge, 100);
  EXPECT_EQ(dialog.closes, 0);
  run.Progress(kTransferDone, 0);
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_TRUE(run.Ok());
  EXPECT_EQ(dialog.errors, 0);
  // A late message of the finished copy changes nothing.
  run.Progress(kTransferFailed, 0);
  EXPECT_TRUE(run.Ok());
  EXPECT_EQ(dialog.errors, 0);
}

TEST_F(TransferRunTest, ReceivingReadsTheDeviceName) {
  Start(false);
  EXPECT_EQ(player.reads, 1);
  EXPECT_EQ(player.writes, 0);
  EXPECT_EQ(FileNameOf(L"C:\\a\\b.txt"), L"b.txt");
  EXPECT_EQ(FileNameOf(L"b.txt"), L"b.txt");
}

TEST_F(TransferRunTest, RefusedStartIsAnError) {
  player.writeAccepted = false;  // an empty file
  Start();
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(dialog.errors, 1);
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_EQ(dialog.gaugeSets, 0);
}

TEST_F(TransferRunTest, FailureShowsTheBox) {
  Start();
  run.Progress(kTransferFailed, 0);
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(dialog.errors, 1);
  EXPECT_EQ(dialog.closes, 1);
}

TEST_F(TransferRunTest, CancelBeforeTheStartStartsNothing) {
  run.Prepare(L"C:\\x.mp3", true);
  run.Shown();
  run.Cancel();
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_FALSE(run.Ok());
  run.DelayElapsed();  // a tick already queued
  EXPECT_EQ(player.writes, 0);
  EXPECT_EQ(player.cancels, 0);
  EXPECT_EQ(dialog.errors, 0);
  EXPECT_FALSE(run.Ok());
}

TEST_F(TransferRunTest, CancelWhileCopyingWaitsForTheEnd) {
  Start();
  run.Progress(kTransferProgress, 40);
  run.Cancel();
  EXPECT_EQ(player.cancels, 1);
  EXPECT_EQ(dialog.closes, 0);
  run.Progress(kTransferDone, 0);  // the copy finished anyway
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(dialog.errors, 0);

  Start();
  run.Cancel();
  run.Progress(kTransferFailed, 0);
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(dialog.errors, 1);

  // The next copy starts clean.
  Start();
  run.Progress(kTransferDone, 0);
  EXPECT_TRUE(run.Ok());
}

}  // namespace
}  // namespace dovrel
