// Dwellin under the test kernel: reads and writes in pieces, cancellation,
// and the control codes.
#include "driver_fixture.h"

namespace dwellin_test {
namespace {

// ------------------------------------------------------ reads and writes

TEST_F(Driver, WriteGoesDownInPiecesOf4096) {
  Start();
  Bytes data = Pattern(10000);
  Request *w = W().Write(fdo, data);
  EXPECT_EQ(kPending, w->returned);
  W().Run();
  ASSERT_TRUE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(10000u, w->information);
  std::vector<ULONG> asked;
  for (auto &t : W().Transfers(pdo)) asked.push_back(t.asked);
  EXPECT_EQ((std::vector<ULONG>{4096, 4096, 1808}), asked);
  EXPECT_EQ(data, W().OutData(pdo));
  RemoveAll();
}

TEST_F(Driver, ReadsAndWritesOfManySizes) {
  Start();
  const ULONG sizes[] = {1, 63, 64, 65, 4095, 4096, 4097, 8191, 8192, 12289, 65536 + 7};
  uint8_t seed = 1;
  for (ULONG n : sizes) {
    W().OutData(pdo).clear();
    W().Transfers(pdo).clear();
    Bytes data = Pattern(n, seed++);
    Request *w = W().Write(fdo, data);
    W().Run();
    EXPECT_EQ(STATUS_SUCCESS, w->status) << n;
    EXPECT_EQ(n, w->information) << n;
    EXPECT_EQ(data, W().OutData(pdo)) << n;
    EXPECT_EQ((n + 4095) / 4096, W().Transfers(pdo).size()) << n;
    W().Free(w);

    Bytes in = Pattern(n, seed++);
    W().PlayerSends(pdo, in);
    Request *r = W().Read(fdo, n);
    W().Run();
    EXPECT_EQ(STATUS_SUCCESS, r->status) << n;
    EXPECT_EQ(n, r->information) << n;
    EXPECT_EQ(in, r->buffer) << n;
    W().Free(r);
  }
  RemoveAll();
}

using PieceLog = std::vector<std::pair<ULONG, ULONG>>;  // asked, moved

PieceLog PiecesSeen(PDEVICE_OBJECT pdo) {
  PieceLog pieces;
  for (auto &t : W().Transfers(pdo)) pieces.push_back({t.asked, t.moved});
  return pieces;
}

TEST_F(Driver, AShortAnswerEndsTheRead) {
  Start();
  // A 4096-byte read that the player answers with 100 bytes, then nothing.
  Bytes reply = Pattern(100, 4);
  W().PlayerSends(pdo, reply);
  Request *r = W().Read(fdo, 4096);
  W().Run();
  ASSERT_TRUE(r->done) << "no further piece waits for the player";
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(100u, r->information);
  EXPECT_EQ(reply, Bytes(r->buffer.begin(), r->buffer.begin() + 100));
  EXPECT_EQ(Bytes(3996, 0xEE), Bytes(r->buffer.begin() + 100, r->buffer.end()));
  EXPECT_EQ((PieceLog{{4096, 100}}), PiecesSeen(pdo));
  EXPECT_EQ(0u, W().WaitingIn(pdo));
  W().Free(r);

  // Two replies of 100 bytes are two reads, not one of 200; the second
  // read waits for the player's second reply.
  Request *first = W().Read(fdo, 4096);
  Request *second = W().Read(fdo, 4096);
  W().Run();
  EXPECT_FALSE(first->done) << "the player has not answered yet";
  EXPECT_EQ(1u, W().WaitingIn(pdo));
  Bytes a = Pattern(100, 5), b = Pattern(100, 6);
  W().PlayerSends(pdo, a);
  W().Run();
  ASSERT_TRUE(first->done);
  EXPECT_EQ(100u, first->information);
  EXPECT_EQ(a, Bytes(first->buffer.begin(), first->buffer.begin() + 100));
  EXPECT_FALSE(second->done);
  W().PlayerSends(pdo, b);
  W().Run();
  ASSERT_TRUE(second->done);
  EXPECT_EQ(STATUS_SUCCESS, second->status);
  EXPECT_EQ(100u, second->information);
  EXPECT_EQ(b, Bytes(second->buffer.begin(), second->buffer.begin() + 100));
  RemoveAll();
}

TEST_F(Driver, AShortPieceEndsTheReadOnThePieceSchedule) {
  Start();
  // The player's reply is longer than what it sends before a short packet:
  // the read ends with the bytes that came, in place, and the rest of the
  // reply is the next read's.
  Bytes in = Pattern(10000, 9);
  W().PlayerSends(pdo, in);
  W().Script(pdo) = {{Piece::Full}, {Piece::Short, 1000}};
  Request *r = W().Read(fdo, 10000);
  W().Run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(5096u, r->information);
  EXPECT_EQ(Bytes(in.begin(), in.begin() + 5096), Bytes(r->buffer.begin(), r->buffer.begin() + 5096));
  EXPECT_EQ(Bytes(10000 - 5096, 0xEE), Bytes(r->buffer.begin() + 5096, r->buffer.end()))
      << "nothing written past what came";
  EXPECT_EQ((PieceLog{{4096, 4096}, {4096, 1000}}), PiecesSeen(pdo));

  Request *next = W().Read(fdo, 10000);
  W().Run();
  ASSERT_TRUE(next->done);
  EXPECT_EQ(4904u, next->information);
  EXPECT_EQ(Bytes(in.begin() + 5096, in.end()), Bytes(next->buffer.begin(), next->buffer.begin() + 4904));

  // A zero-length packet ends a read with nothing.
  W().Script(pdo) = {{Piece::Short, 0}};
  Request *empty = W().Read(fdo, 64);
  W().Run();
  ASSERT_TRUE(empty->done);
  EXPECT_EQ(STATUS_SUCCESS, empty->status);
  EXPECT_EQ(0u, empty->information);
  RemoveAll();
}

TEST_F(Driver, ReadEndsWhenThePlayerHasNoMore) {
  Start();
  Bytes in = Pattern(5000, 3);
  W().PlayerSends(pdo, in);
  Request *r = W().Read(fdo, 10000);
  W().Run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(5000u, r->information);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), r->buffer.begin()));
  EXPECT_EQ(Bytes(5000, 0xEE), Bytes(r->buffer.begin() + 5000, r->buffer.end()))
      << "nothing written past what came";
  RemoveAll();
}

TEST_F(Driver, EmptyRequestsCompleteAtOnceAndTheNextStarts) {
  Start();
  Request *empty = W().Read(fdo, 0);
  EXPECT_TRUE(empty->done);
  EXPECT_EQ(STATUS_SUCCESS, empty->status);
  EXPECT_EQ(0u, empty->information);
  Request *noMdl = W().Write(fdo, Pattern(10), false);
  EXPECT_TRUE(noMdl->done);
  EXPECT_EQ(0u, noMdl->information);
  Request *w = W().Write(fdo, Pattern(10));
  W().Run();
  EXPECT_EQ(10u, w->information);
  EXPECT_TRUE(W().Transfers(pdo).size() == 1);
  RemoveAll();
}

TEST_F(Driver, ManyFinishedRequestsDoNotNestTheStack) {
  Add();
  for (int i = 0; i < 2000; ++i) W().Read(fdo, 0);
  Request *last = W().Write(fdo, Pattern(3));
  auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  W().stackDeepest = 0;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().Run();
  for (Request *r : W().requests) EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(3u, last->information);
  EXPECT_LT(top - W().stackDeepest, 16384u) << "stack used while starting 2000 requests";
  RemoveAll();
}

TEST_F(Driver, RequestsRefusedByTheRemoveLockStillStartTheNext) {
  Start();
  QueueStall(&pdx->Queue);
  Request *a = W().Write(fdo, Pattern(10));
  Request *b = W().Read(fdo, 10);
  Request *c = W().Write(fdo, Pattern(20));
  pdx->RemoveLock.Removing = TRUE;  // removal has begun
  QueueRestart(&pdx->Queue, fdo);
  W().Run();
  for (Request *r : {a, b, c}) {
    EXPECT_TRUE(r->done);
    EXPECT_EQ(STATUS_DELETE_PENDING, r->status);
    EXPECT_EQ(0u, r->information);
  }
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  EXPECT_EQ(nullptr, pdx->Queue.CurrentIrp);
  EXPECT_TRUE(W().Transfers(pdo).empty());
  pdx->RemoveLock.Removing = FALSE;
  RemoveAll();
}

TEST_F(Driver, WritesAreSentOneAfterTheOther) {
  Start();
  W().Script(pdo).push_back({Piece::Hold});
  Request *first = W().Write(fdo, Pattern(5000, 1));
  Request *second = W().Write(fdo, Pattern(300, 2));
  W().Run();
  EXPECT_EQ(1u, W().PendingHeld()) << "only the first piece of the first write is down";
  EXPECT_TRUE(W().Transfers(pdo).empty());
  EXPECT_FALSE(first->done);
  EXPECT_FALSE(second->done);
  EXPECT_NE(nullptr, second->irp->CancelRoutine) << "waiting requests can be cancelled";
  W().ReleaseHeld();
  W().Run();
  EXPECT_EQ(5000u, first->information);
  EXPECT_EQ(300u, second->information);
  Bytes both = Pattern(5000, 1);
  Bytes tail = Pattern(300, 2);
  both.insert(both.end(), tail.begin(), tail.end());
  EXPECT_EQ(both, W().OutData(pdo));
  RemoveAll();
}

TEST_F(Driver, CancellationAtEveryStage) {
  Start();
  // Waiting in the queue.
  W().Script(pdo).push_back({Piece::Hold});
  Request *current = W().Write(fdo, Pattern(5000));
  Request *waiting = W().Write(fdo, Pattern(10));
  EXPECT_TRUE(W().Cancel(waiting));
  EXPECT_EQ(STATUS_CANCELLED, waiting->status);
  EXPECT_EQ(0u, waiting->information);
  // Current, in the USB stack: the URB is cancelled, no pipe reset follows.
  size_t before = W().log.size();
  EXPECT_TRUE(W().Cancel(current));
  W().Run();
  EXPECT_EQ(STATUS_CANCELLED, current->status);
  EXPECT_TRUE(LogFrom(before, "RESET_PIPE").empty());
  // Current, in its second piece.
  W().Script(pdo) = {{Piece::Full}, {Piece::Hold}};
  Request *second = W().Write(fdo, Pattern(6000));
  W().Run();
  EXPECT_TRUE(W().Cancel(second));
  EXPECT_EQ(STATUS_CANCELLED, second->status);
  // Cancelled before it reaches the queue of a busy device: refused at once.
  W().Script(pdo).push_back({Piece::Hold});
  Request *busy = W().Write(fdo, Pattern(1));
  W().cancelNext = true;
  Request *pre = W().Write(fdo, Pattern(1));
  EXPECT_TRUE(pre->done);
  EXPECT_EQ(STATUS_CANCELLED, pre->status);
  W().ReleaseHeld();
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, busy->status);
  EXPECT_FALSE(W().Cancel(busy)) << "a finished request cannot be cancelled";
  // After all that, the queue still runs.
  Request *w = W().Write(fdo, Pattern(4097));
  W().Run();
  EXPECT_EQ(4097u, w->information);
  RemoveAll();
}

TEST_F(Driver, ARequestWhoseCancelRoutineRunsIsLeftToIt) {
  // Another processor cancels a waiting request: it has taken the cancel
  // routine, and before it runs it, the queue starts its requests again
  // (the device starts) or fails them (a surprise removal). The request is
  // left to its cancel routine, which completes it once; the queue goes on
  // with the others.
  for (bool abort : {false, true}) {
    W().Reset();
    if (abort) {
      Start();
      Request *current = W().Read(fdo, 4096);  // the player has nothing to send
      W().Run();
      ASSERT_FALSE(current->done);
    } else {
      Add();
    }
    Request *cancelled = W().Read(fdo, 64);
    Request *other = W().Write(fdo, Pattern(10));
    std::function<void()> cancelRoutine = W().CancelTaken(cancelled);
    ASSERT_TRUE(cancelRoutine);
    size_t sentBefore = W().Sent(pdo).size();
    EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, abort ? IRP_MN_SURPRISE_REMOVAL : IRP_MN_START_DEVICE));
    W().Run();
    EXPECT_FALSE(cancelled->done) << abort;
    EXPECT_EQ(abort ? STATUS_DELETE_PENDING : STATUS_SUCCESS, other->status) << abort;
    cancelRoutine();
    ASSERT_TRUE(cancelled->done) << abort;
    EXPECT_EQ(STATUS_CANCELLED, cancelled->status) << abort;
    EXPECT_EQ(0u, cancelled->information) << abort;
    // Never sent: a read that reached the bus and that the player never
    // answers would show only here.
    for (size_t i = sentBefore; i < W().Sent(pdo).size(); ++i)
      EXPECT_FALSE(W().Sent(pdo)[i].in) << abort << ": the cancelled read reached the bus";
    if (!abort) {
      EXPECT_EQ(Pattern(10), W().OutData(pdo));
      // The queue still runs.
      Request *next = W().Write(fdo, Pattern(5000));
      W().Run();
      EXPECT_EQ(5000u, next->information);
    }
    RemoveAll();
    EXPECT_EQ("", Faults()) << abort;
  }
}

TEST_F(Driver, AFailedPieceRecoversItsPipe) {
  struct Case {
    const char *what;
    bool read;
    ULONG portStatus;
    std::vector<std::string> recovery;
  };
  const Case cases[] = {
      {"read, port enabled", true, USBD_PORT_CONNECTED | USBD_PORT_ENABLED,
       {"PORT_STATUS", "RESET_PIPE IN"}},
      {"write, port enabled", false, USBD_PORT_CONNECTED | USBD_PORT_ENABLED,
       {"PORT_STATUS", "RESET_PIPE OUT"}},
      {"read, port disabled", true, USBD_PORT_CONNECTED,
       {"PORT_STATUS", "ABORT_PIPE IN", "RESET_PORT", "RESET_PIPE IN"}},
      {"write, port gone", false, 0, {"PORT_STATUS", "RESET_PIPE OUT"}},
  };
  // The recovery runs on a worker thread: an I/O work item from Windows
  // 2000 on, a system work item where there is none.
  struct Platform {
    const char *what;
    bool old, missing;
    const char *workItem;
  };
  const Platform platforms[] = {
      {"Windows 2000 on", false, false, "I/O critical"},
      {"Windows 98 and Me", true, false, "system critical"},
      {"a kernel without the routines", false, true, "system critical"},
  };
  for (const Platform &platform : platforms) {
    for (const Case &c : cases) {
      W().Reset();
      W().oldPlatform = platform.old;
      W().ioWorkItemsMissing = platform.missing;
      kt::Player p = kt::StandardPlayer();
      p.portStatus = c.portStatus;
      Start(p);
      W().PlayerSends(pdo, Bytes(9000, 1));
      W().Script(pdo) = {{Piece::Full}, {Piece::Fail, 0, STATUS_DEVICE_DATA_ERROR}};
      Request *r = c.read ? W().Read(fdo, 9000) : W().Write(fdo, Pattern(9000));
      Request *next = W().Write(fdo, Pattern(7));
      size_t before = W().log.size();
      W().Run();
      std::string what = std::string(platform.what) + ", " + c.what;
      EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, r->status) << what;
      auto seen = LogFrom(before);
      seen.erase(std::remove_if(seen.begin(), seen.end(),
                                [](const std::string &s) { return s.rfind("BULK", 0) == 0; }),
                 seen.end());
      EXPECT_EQ(c.recovery, seen) << what;
      EXPECT_EQ(std::vector<std::string>{platform.workItem}, W().workItems) << what;
      EXPECT_EQ(STATUS_SUCCESS, next->status) << what << ": the next request starts";
      RemoveAll();
      EXPECT_EQ("", Faults()) << what;
    }
  }
}

// --------------------------------------------------------- control codes

TEST_F(Driver, VendorCodesSendTheirSetupPackets) {
  Start();
  for (const VendorCase &c : kVendorCases) {
    size_t from = W().Setups(pdo).size();
    Request *r = W().Ioctl(fdo, c.code, 16, 64);
    EXPECT_EQ(STATUS_SUCCESS, r->status);
    EXPECT_EQ(0u, r->information);
    EXPECT_EQ(Bytes(64, 0xEE), r->buffer) << "the system buffer is not written";
    ASSERT_EQ(from + 1, W().Setups(pdo).size());
    const kt::Setup &s = W().Setups(pdo)[from];
    EXPECT_EQ(0x42, s.bmRequestType);
    EXPECT_EQ(c.request, s.bRequest);
    EXPECT_EQ(c.value, s.wValue);
    EXPECT_EQ(c.index, s.wIndex);
    EXPECT_EQ(0, s.wLength);
    W().Free(r);
  }
  // The whole conversation since the start, for a decoder of our choosing
  // (the capture check of the build reads it with tshark).
  EXPECT_TRUE(W().WriteCapture(pdo, "dwellin-setup.pcap"));
  // A stalled vendor request reports the stall, and nothing is reset.
  W().PlayerOf(pdo).vendorStatus = STATUS_UNSUCCESSFUL;
  size_t before = W().log.size();
  Request *r = W().Ioctl(fdo, 0x22000C, 0);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, r->status);
  EXPECT_EQ((std::vector<std::string>{"VENDOR 10"}), LogFrom(before));
  RemoveAll();
}

TEST_F(Driver, OtherControlCodes) {
  Add();
  // The system buffer of a buffered control request is as long as the
  // longer of the caller's input and output buffers; only the output
  // length says what the caller can take back.
  struct Case {
    const char *what;
    ULONG code, out;
    NTSTATUS status;
    ULONG_PTR information;
    ULONG in = 0;
  };
  const Case before[] = {
      {"NOP before start", DWL_IOCTL_NOP, 0, STATUS_SUCCESS, 0},
      {"descriptor before start", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 64, STATUS_DEVICE_DATA_ERROR, 0},
      {"function 8", 0x220020, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
      {"another device type", 0x2D0000, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
  };
  const Case after[] = {
      {"descriptor, exact buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 32, STATUS_SUCCESS, 32},
      {"descriptor, larger buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 100, STATUS_SUCCESS, 32},
      {"descriptor, one byte larger", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 33, STATUS_SUCCESS, 32},
      {"descriptor, one byte short", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 31, STATUS_INVALID_PARAMETER, 0},
      {"descriptor, no buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 0, STATUS_INVALID_PARAMETER, 0},
      {"descriptor, 4-byte output, longer input", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 4,
       STATUS_INVALID_PARAMETER, 0, 64},
      {"descriptor, one byte short, input as long as the descriptor",
       DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 31, STATUS_INVALID_PARAMETER, 0, 32},
      {"descriptor, no output, longer input", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 0,
       STATUS_INVALID_PARAMETER, 0, 100},
      {"descriptor, larger buffer, longer input", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 40,
       STATUS_SUCCESS, 32, 200},
      {"NOP", DWL_IOCTL_NOP, 0, STATUS_SUCCESS, 0},
      {"NOP with buffers", DWL_IOCTL_NOP, 8, STATUS_SUCCESS, 0, 16},
      {"reset port", DWL_IOCTL_RESET_PORT, 0, STATUS_SUCCESS, 0},
  };
  auto send = [this](const Case &c) {
    Request *r = W().Ioctl(fdo, c.code, c.out, c.in);
    EXPECT_EQ(c.status, r->status) << c.what;
    EXPECT_EQ(c.information, r->information) << c.what;
    // The descriptor where it was copied, and nothing else written: not
    // past it, not where nothing was to be copied.
    ASSERT_EQ(std::max(c.in, c.out), r->buffer.size()) << c.what;
    size_t copied = std::min<size_t>(r->information, r->buffer.size());
    if (c.information != 0)
      EXPECT_EQ(W().PlayerOf(pdo).config, Bytes(r->buffer.begin(), r->buffer.begin() + copied))
          << c.what;
    EXPECT_EQ(Bytes(r->buffer.size() - copied, 0xEE), Bytes(r->buffer.begin() + copied, r->buffer.end()))
        << c.what << ": written past the " << copied << " bytes copied";
    W().Free(r);
  };
  for (const Case &c : before) send(c);
  ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  for (const Case &c : after) send(c);
  // A failed port reset is reported as failed.
  W().PlayerOf(pdo).resetPortStatus = STATUS_DEVICE_NOT_CONNECTED;
  Request *r = W().Ioctl(fdo, DWL_IOCTL_RESET_PORT, 0);
  EXPECT_EQ(STATUS_DEVICE_NOT_CONNECTED, r->status);
  EXPECT_TRUE(Logged("RESET_PORT"));
  RemoveAll();
}

TEST_F(Driver, ControlRequestsThatWaitForTheBus) {
  kt::Player p = kt::StandardPlayer();
  p.asyncControl = true;  // every control transfer answers later
  Start(p);
  Request *r = W().Ioctl(fdo, 0x220018, 0);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  W().PlayerOf(pdo).resetPortStatus = STATUS_UNSUCCESSFUL;
  Request *reset = W().Ioctl(fdo, DWL_IOCTL_RESET_PORT, 0);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, reset->status);
  RemoveAll();
}

}  // namespace
}  // namespace dwellin_test
