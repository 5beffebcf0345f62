// The test kernel's own rules for IRPs, tried on a stand-in driver that
// breaks them: a kernel that let these pass would let the driver's tests
// pass over the same faults.
#include "driver_fixture.h"

namespace dwellin_test {
namespace {

PIRP gKept;  // an IRP the stand-in driver completes later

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
  };
  for (const Case &c : cases) {
    W().Reset();
    gKept = nullptr;
    DRIVER_OBJECT driver = {};
    driver.MajorFunction[IRP_MJ_READ] = c.dispatch;
    DEVICE_OBJECT device = {};
    device.Type = IO_TYPE_DEVICE;
    device.DriverObject = &driver;
    device.StackSize = 1;
    W().Simple(&device, IRP_MJ_READ);
    if (gKept != nullptr) {
      gKept->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(gKept, IO_NO_INCREMENT);
    }
    std::string faults = Faults();
    if (c.fault == nullptr)
      EXPECT_EQ("", faults) << c.what;
    else
      EXPECT_NE(std::string::npos, faults.find(c.fault)) << c.what << ": " << faults;
    W().Reset();
  }
}

}  // namespace
}  // namespace dwellin_test
