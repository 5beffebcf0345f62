// The test kernel's own rules for IRPs, tried on a stand-in driver that
// breaks them: a kernel that let these pass would let the driver's tests
// pass over the same faults.
#include "driver_fixture.h"

namespace dwellin_test {
namespace {

PIRP gKept;  // an IRP the stand-in driver completes later

// A device object of a stand-in driver.
DEVICE_OBJECT StandIn(DRIVER_OBJECT *driver, CCHAR stackSize) {
  DEVICE_OBJECT device = {};
  device.Type = IO_TYPE_DEVICE;
  device.DriverObject = driver;
  device.StackSize = stackSize;
  return device;
}

// The kernel reported `fault` (a part of its text), or nothing when it is
// null; then the machine starts afresh.
void ExpectFault(const char *what, const char *fault) {
  std::string faults = Faults();
  if (fault == nullptr)
    EXPECT_EQ("", faults) << what;
  else
    EXPECT_NE(std::string::npos, faults.find(fault)) << what << ": " << faults;
  W().Reset();
}

NTSTATUS CompleteWithSuccess(PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI MarksPendingButReturnsSuccess(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ReturnsPendingWithoutTheMark(PDEVICE_OBJECT, PIRP irp) {
  gKept = irp;
  return STATUS_PENDING;
}

NTSTATUS NTAPI CompletesTwice(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NeverCompletes(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  return STATUS_PENDING;
}

NTSTATUS NTAPI ReturnsWithoutCompleting(PDEVICE_OBJECT, PIRP) {
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI PendsAndCompletesLater(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  gKept = irp;
  return STATUS_PENDING;
}

NTSTATUS NTAPI MarksPendingAfterCompleting(PDEVICE_OBJECT, PIRP irp) {
  CompleteWithSuccess(irp);
  IoMarkIrpPending(irp);  // the current stack location is past the last one
  return STATUS_SUCCESS;
}

// Stand-ins that pass the IRP to a device below, which completes it at once,
// with a completion routine of the case's.
DEVICE_OBJECT gBelow;
PIO_COMPLETION_ROUTINE gOnCompletion;
int gSentAgain;

NTSTATUS NTAPI BelowCompletes(PDEVICE_OBJECT, PIRP irp) {
  return CompleteWithSuccess(irp);
}

NTSTATUS NTAPI PassesDownWithTheRoutine(PDEVICE_OBJECT, PIRP irp) {
  gSentAgain = 0;
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, gOnCompletion, nullptr, TRUE, TRUE, TRUE);
  IoCallDriver(&gBelow, irp);
  if (gKept == irp) {  // kept by the routine: completed here
    gKept = nullptr;
    return CompleteWithSuccess(irp);
  }
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CompletesItAgain(PDEVICE_OBJECT, PIRP irp, PVOID) {
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CompletesItAgainAndStops(PDEVICE_OBJECT, PIRP irp, PVOID) {
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI KeepsItForTheDispatch(PDEVICE_OBJECT, PIRP irp, PVOID) {
  gKept = irp;
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI SendsItDownOnceMore(PDEVICE_OBJECT, PIRP irp, PVOID) {
  if (gSentAgain++ > 0) return STATUS_SUCCESS;
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SendsItDownOnceMore, nullptr, TRUE, TRUE, TRUE);
  IoCallDriver(&gBelow, irp);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST(TestKernel, CatchesDispatchRoutinesThatBreakTheIrpRules) {
  struct Case {
    const char *what;
    PDRIVER_DISPATCH dispatch;
    const char *fault;  // a part of the fault the kernel must report; null: none
  };
  const Case cases[] = {
      {"marked pending, returned success", MarksPendingButReturnsSuccess,
       "for an IRP it marked pending"},
      {"returned pending without the mark", ReturnsPendingWithoutTheMark,
       "for an IRP it did not mark pending"},
      {"completed twice", CompletesTwice, "IRP completed twice"},
      {"never completed", NeverCompletes, "never completed"},
      {"returned without completing", ReturnsWithoutCompleting, "without completing the IRP"},
      {"pended and completed later", PendsAndCompletesLater, nullptr},
      {"marked pending after completing", MarksPendingAfterCompleting,
       "IRP written past its last stack location"},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;  // the faults are the point here
    gKept = nullptr;
    DRIVER_OBJECT driver = {};
    driver.MajorFunction[IRP_MJ_READ] = c.dispatch;
    DEVICE_OBJECT device = StandIn(&driver, 1);
    W().Simple(&device, IRP_MJ_READ);
    if (gKept != nullptr) CompleteWithSuccess(gKept);
    ExpectFault(c.what, c.fault);
  }
}

// A completion routine that completes the IRP whose completion called it
// and then lets that completion go on completes it twice. One that then
// returns STATUS_MORE_PROCESSING_REQUIRED (as a power routine does whose
// device IRP completes the system IRP at once), keeps the IRP for its
// dispatch routine, or sends it down again leaves the completion to one
// call.
TEST(TestKernel, CatchesACompletionRoutineThatCompletesTheIrpAgain) {
  struct Case {
    const char *what;
    PIO_COMPLETION_ROUTINE routine;
    const char *fault;
  };
  const Case cases[] = {
      {"completed again from its completion routine", CompletesItAgain, "IRP completed twice"},
      {"completed again from its completion routine, which then stops the completion",
       CompletesItAgainAndStops, nullptr},
      {"kept by its completion routine, completed by the dispatch", KeepsItForTheDispatch, nullptr},
      {"sent down again by its completion routine", SendsItDownOnceMore, nullptr},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    gKept = nullptr;
    gOnCompletion = c.routine;
    DRIVER_OBJECT below = {}, driver = {};
    below.MajorFunction[IRP_MJ_READ] = BelowCompletes;
    driver.MajorFunction[IRP_MJ_READ] = PassesDownWithTheRoutine;
    gBelow = StandIn(&below, 1);
    DEVICE_OBJECT device = StandIn(&driver, 2);
    Request *r = W().Simple(&device, IRP_MJ_READ);
    EXPECT_TRUE(r->done) << c.what;
    if (c.routine == SendsItDownOnceMore) {
      EXPECT_EQ(2, gSentAgain) << c.what;
    }
    ExpectFault(c.what, c.fault);
  }
}

// The I/O manager copies a buffered control request's information bytes
// into the caller's output buffer: more than its length overruns it.
ULONG_PTR gInformation;

NTSTATUS NTAPI TellsTheInformation(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = gInformation;
  return CompleteWithSuccess(irp);
}

TEST(TestKernel, CatchesControlRequestsThatTellTheCallerTooMuch) {
  struct Case {
    const char *what;
    ULONG out, in;
    ULONG_PTR information;
    const char *fault;
  };
  const Case cases[] = {
      {"as much as the output buffer", 32, 4, 32, nullptr},
      {"the input's length, past the output", 4, 32, 32, "for an output buffer of 4 bytes"},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    gInformation = c.information;
    DRIVER_OBJECT driver = {};
    driver.MajorFunction[IRP_MJ_DEVICE_CONTROL] = TellsTheInformation;
    DEVICE_OBJECT device = StandIn(&driver, 1);
    Request *r = W().Ioctl(&device, DWL_IOCTL_NOP, c.out, c.in);
    EXPECT_EQ(std::max(c.out, c.in), r->buffer.size()) << c.what;
    ExpectFault(c.what, c.fault);
  }
}

// USBD's parsing follows every bLength: the kernel holds each walk to the
// descriptors' block and their total length.
TEST(TestKernel, HoldsUsbdsDescriptorWalksToTheirBounds) {
  struct Case {
    const char *what;
    std::vector<uint8_t> chain;
    ULONG total;  // handed to USBD
    const char *fault;
  };
  const Case cases[] = {
      {"a sound chain", {9, 2, 16, 0, 1, 1, 0, 0x80, 50, 7, 5, 0x02, 2, 64, 0, 0}, 16, nullptr},
      {"a length past the block", {9, 2, 16, 0, 1, 1, 0, 0x80, 50, 7, 5, 0x02, 2, 64, 0, 0}, 17,
       "past their block"},
      {"a descriptor past the total", {9, 2, 16, 0, 1, 1, 0, 0x80, 50, 9, 5, 0x02, 2, 64, 0, 0},
       16, "out of its bounds"},
      {"a bLength of 0", {9, 2, 16, 0, 1, 1, 0, 0x80, 50, 0, 5, 0x02, 2, 64, 0, 0}, 16,
       "out of its bounds"},
      {"a lone byte at the end", {9, 2, 10, 0, 1, 1, 0, 0x80, 50, 7}, 10, "out of its bounds"},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    auto *block = static_cast<uint8_t *>(kt::TestBlock(c.chain.size(), "descriptors"));
    std::copy(c.chain.begin(), c.chain.end(), block);
    PUSB_COMMON_DESCRIPTOR found =
        USBD_ParseDescriptors(block, c.total, block, USB_ENDPOINT_DESCRIPTOR_TYPE);
    if (c.fault == nullptr) {
      EXPECT_EQ(block + 9, reinterpret_cast<uint8_t *>(found)) << c.what;
    }
    kt::FreeTestBlock(block);
    ExpectFault(c.what, c.fault);
  }
}

// A removed device's remove lock must be back at 0. The driver's own lock,
// thrown off balance before the removal: a hold given back once too often
// lets a removal go ahead while a request still holds the device; a hold
// kept leaves the removal waiting for ever.
using TestKernelOnTheDriver = Driver;

TEST_F(TestKernelOnTheDriver, CatchesRemoveLockHoldsGivenBackTwiceOrKept) {
  struct Case {
    const char *what;
    int extraReleases;  // before the removal
    int keptHolds;      // taken before the removal, never given back
    const char *fault;
  };
  const Case cases[] = {
      {"every hold given back once", 0, 0, nullptr},
      {"a hold given back twice", 1, 0, "remove lock's count at -1 instead of 0"},
      {"a hold kept", 0, 1, "remove lock's count at 1 instead of 0"},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    Start();
    for (int i = 0; i < c.extraReleases; ++i) ReleaseRemoveLock(&pdx->RemoveLock);
    for (int i = 0; i < c.keptHolds; ++i)
      ASSERT_EQ(STATUS_SUCCESS, AcquireRemoveLock(&pdx->RemoveLock)) << c.what;
    W().Pnp(fdo, IRP_MN_REMOVE_DEVICE);
    W().Run();
    EXPECT_FALSE(W().Exists(fdo)) << c.what;
    ExpectFault(c.what, c.fault);
  }
}

// ------------------------------------------------------------ power IRPs

// A stand-in stack for power IRPs: a driver above, whose dispatch routine
// is the case's, and a bus below that starts the next power IRP and
// completes each one it gets.
DEVICE_OBJECT gLower;
std::vector<PIRP> gPowerSeen;  // power IRPs the driver above got, in order

NTSTATUS NTAPI BusCompletesPower(PDEVICE_OBJECT, PIRP irp) {
  PoStartNextPowerIrp(irp);
  return CompleteWithSuccess(irp);
}

NTSTATUS NTAPI PassesDownWithPoCallDriver(PDEVICE_OBJECT, PIRP irp) {
  gPowerSeen.push_back(irp);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(&gLower, irp);
}

NTSTATUS NTAPI PassesDownWithIoCallDriver(PDEVICE_OBJECT, PIRP irp) {
  gPowerSeen.push_back(irp);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(&gLower, irp);
}

NTSTATUS NTAPI CompletesWithoutStartingTheNext(PDEVICE_OBJECT, PIRP irp) {
  gPowerSeen.push_back(irp);
  return CompleteWithSuccess(irp);
}

NTSTATUS NTAPI StartsTheNextTwice(PDEVICE_OBJECT, PIRP irp) {
  gPowerSeen.push_back(irp);
  PoStartNextPowerIrp(irp);
  PoStartNextPowerIrp(irp);
  return CompleteWithSuccess(irp);
}

NTSTATUS NTAPI KeepsIt(PDEVICE_OBJECT, PIRP irp) {
  gPowerSeen.push_back(irp);
  IoMarkIrpPending(irp);
  return STATUS_PENDING;
}

TEST(TestKernel, CatchesPowerIrpsThatBreakTheOldPlatformsRules) {
  struct Case {
    const char *what;
    PDRIVER_DISPATCH dispatch;
    const char *fault;
  };
  const Case cases[] = {
      {"passed down with PoCallDriver", PassesDownWithPoCallDriver, nullptr},
      {"passed down with IoCallDriver", PassesDownWithIoCallDriver,
       "power IRP passed down with IoCallDriver instead of PoCallDriver"},
      {"completed without PoStartNextPowerIrp", CompletesWithoutStartingTheNext,
       "power IRP completed without PoStartNextPowerIrp from a device it reached"},
      {"PoStartNextPowerIrp twice", StartsTheNextTwice, "PoStartNextPowerIrp called twice"},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    gPowerSeen.clear();
    DRIVER_OBJECT bus = {}, driver = {};
    bus.MajorFunction[IRP_MJ_POWER] = BusCompletesPower;
    driver.MajorFunction[IRP_MJ_POWER] = c.dispatch;
    gLower = StandIn(&bus, 1);
    DEVICE_OBJECT device = StandIn(&driver, 2);
    W().Power(&device, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD3);
    W().Run();
    ExpectFault(c.what, c.fault);
  }
}

TEST(TestKernel, HandsOutOnePowerIrpOfAKindAtATime) {
  W().Reset();
  gPowerSeen.clear();
  DRIVER_OBJECT driver = {};
  driver.MajorFunction[IRP_MJ_POWER] = KeepsIt;
  DEVICE_OBJECT device = StandIn(&driver, 1);
  Request *first = W().Power(&device, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD3);
  Request *second = W().Power(&device, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD0);
  Request *system = W().Power(&device, IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking);
  W().Run();
  EXPECT_EQ((std::vector<PIRP>{first->irp, system->irp}), gPowerSeen)
      << "a device IRP waits for the one before it; a system IRP does not";
  // The driver starts the next one: the waiting IRP gets its turn.
  for (Request *r : {first, system}) {
    PoStartNextPowerIrp(r->irp);
    CompleteWithSuccess(r->irp);
  }
  W().Run();
  EXPECT_EQ((std::vector<PIRP>{first->irp, system->irp, second->irp}), gPowerSeen);
  PoStartNextPowerIrp(second->irp);
  CompleteWithSuccess(second->irp);
  for (Request *r : {first, second, system}) EXPECT_TRUE(r->done);
  EXPECT_EQ("", Faults());
  W().Reset();
}

// A waiter that waits again and again while nothing moves is reported at
// once, and the wait does not return to it: such a loop would otherwise
// run until the test's time-out, without a message. One whose waits end
// by their time-out while work keeps arriving, or on an event that was set
// since the wait before, is left alone.
TEST(TestKernel, EndsAWaiterThatLoopsWithNothingMoving) {
  struct Case {
    const char *what;
    bool timed;      // waits with a time-out of one second
    bool signalled;  // on an event that stays signalled
    bool work;       // something pending runs before each wait
    bool stuck;
    bool set = false;  // the event is set again before each wait
  };
  const Case cases[] = {
      {"time-outs with nothing pending", true, false, false, true},
      {"an event left signalled", false, true, false, true},
      {"timed, on an event left signalled", true, true, false, true},
      {"time-outs while work keeps arriving", true, false, true, false},
      // A request passed down and waited for, which the driver below
      // completes at once: the completion sets the event before the wait.
      {"an event set before each wait", false, false, false, false, true},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().echoFaults = false;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, c.signalled);
    LARGE_INTEGER second;
    second.QuadPart = -10000000LL;
    long waits = 0;
    bool thrown = false;
    try {
      for (; waits < 100000; ++waits) {
        if (c.work) W().Later("work", [] {});
        if (c.set) KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, c.timed ? &second : nullptr);
      }
    } catch (const kt::Stuck &) {
      thrown = true;
    }
    EXPECT_EQ(c.stuck, thrown) << c.what;
    if (c.stuck) {
      EXPECT_LE(waits, 1000) << c.what << ": reported at once";
      ExpectFault(c.what, "ended with nothing moving");
    } else {
      EXPECT_EQ(100000, waits) << c.what;
      ExpectFault(c.what, nullptr);
    }
  }
}

// The old platform's DriverSection: memory the driver must not read. The
// kernel can tell whether it was read, and the driver leaves it alone.
TEST(TestKernel, TellsWhetherTheOldPlatformsDriverSectionWasRead) {
  W().Reset();
  W().oldPlatform = true;
  volatile const uint8_t *page = static_cast<const uint8_t *>(kt::DriverLoaderRecord());
  EXPECT_FALSE(kt::UnreadablePageRead());
  EXPECT_EQ(0, page[8]);
  EXPECT_TRUE(kt::UnreadablePageRead()) << "a read is noticed";
  W().Reset();
  W().oldPlatform = true;
  NTSTATUS status;
  W().LoadDriver(&status);
  EXPECT_EQ(STATUS_SUCCESS, status);
  EXPECT_EQ("", Faults());
  W().Reset();
}

}  // namespace
}  // namespace dwellin_test
