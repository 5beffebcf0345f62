// The I/O manager's IRPs for the test kernel: how they are made, sent,
// completed and cancelled, and the MDLs that describe their buffers.
#include "testkernel_internal.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <set>

namespace kt {

namespace {

// Every IRP made since Reset that is not yet freed.
std::set<IrpHead *> gIrps;

// A dispatch routine running for an IRP at a stack location. When the IRP
// completes past that location while the routine still runs, the location's
// pending mark is kept here (the completion clears the location).
struct CallFrame {
  PIRP irp;
  CCHAR location;
  bool unwound;
  bool markedPending;
};
std::vector<CallFrame *> gFrames;

}  // namespace

bool gViaPoCallDriver;

std::vector<std::string> World::UncompletedIrps() const {
  std::vector<std::string> out;
  for (IrpHead *head : gIrps) {
    if (head->completed) continue;
    PIRP irp = reinterpret_cast<PIRP>(head + 1);
    // The top stack location names what the IRP was made for.
    auto *top = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + (irp->StackCount - 1);
    out.push_back("IRP of major function " + std::to_string(top->MajorFunction) +
                  " never completed");
  }
  return out;
}

static bool GuardWritten(PIRP irp);

std::vector<std::string> World::IrpsWrittenPastTheirEnd() const {
  std::vector<std::string> out;
  for (IrpHead *head : gIrps) {
    PIRP irp = reinterpret_cast<PIRP>(head + 1);
    if (GuardWritten(irp)) out.push_back("IRP written past its last stack location");
  }
  return out;
}

IrpHead *HeadOf(PIRP irp) {
  return reinterpret_cast<IrpHead *>(irp) - 1;
}

// An IRP is followed by one stack location's worth of zeros that nothing
// may write: a driver that marks pending or fills the current stack location
// of an IRP completed past its last one writes there.
static bool GuardWritten(PIRP irp) {
  auto *guard = reinterpret_cast<const uint8_t *>(reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) +
                                                  irp->StackCount);
  for (size_t i = 0; i < sizeof(IO_STACK_LOCATION); ++i)
    if (guard[i] != 0) return true;
  return false;
}

static void CheckGuard(PIRP irp, const char *when) {
  if (GuardWritten(irp))
    W().Fault(std::string("IRP written past its last stack location (") + when +
              "): a stack location used after the IRP's completion");
}

PIRP NewIrp(CCHAR stackSize, IrpKind kind) {
  size_t bytes = sizeof(IrpHead) + sizeof(IRP) + (stackSize + 1) * sizeof(IO_STACK_LOCATION);
  auto *head = static_cast<IrpHead *>(PoolAlloc(bytes, 0, "IRP"));
  std::memset(head, 0, bytes);
  head->magic = kIrp;
  head->kind = kind;
  gIrps.insert(head);
  PIRP irp = reinterpret_cast<PIRP>(head + 1);
  irp->Type = IO_TYPE_IRP;
  irp->Size = (USHORT)(sizeof(IRP) + stackSize * sizeof(IO_STACK_LOCATION));
  irp->StackCount = stackSize;
  irp->CurrentLocation = stackSize + 1;
  irp->Tail.Overlay.CurrentStackLocation =
      reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
  return irp;
}

void FreeIrp(PIRP irp) {
  IrpHead *head = HeadOf(irp);
  CheckGuard(irp, "seen as it was freed");
  gIrps.erase(head);
  head->magic = kIrpFreed;
  PoolFree(head, "IoFreeIrp", true);
}

PIRP TestIrp(CCHAR stackSize, Request *r) {
  PIRP irp = NewIrp(stackSize, IrpKind::Test);
  HeadOf(irp)->request = r;
  return irp;
}

void FreeTestIrp(PIRP irp) {
  FreeIrp(irp);
}

// Whether an IRP has reached `dev` and not yet been completed past its stack
// location: the driver of `dev` still owns it, or waits for it below.
bool HoldsAnIrp(PDEVICE_OBJECT dev) {
  for (IrpHead *head : gIrps) {
    if (head->completed) continue;
    PIRP irp = reinterpret_cast<PIRP>(head + 1);
    auto *stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    for (CCHAR at = irp->CurrentLocation; at <= irp->StackCount; ++at)
      if (stack[at - 1].DeviceObject == dev) return true;
  }
  return false;
}

void ResetIrps() {
  gIrps.clear();
  gFrames.clear();
}

}  // namespace kt

using kt::W;

// --------------------------------------------------------------------- IRPs

extern "C" NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT dev, PIRP irp) {
  if (W().irql > DISPATCH_LEVEL) W().Fault("IoCallDriver above DISPATCH_LEVEL");
  bool viaPo = kt::gViaPoCallDriver;
  kt::gViaPoCallDriver = false;
  if (IoGetNextIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER && !viaPo)
    W().Fault("power IRP passed down with IoCallDriver instead of PoCallDriver");
  if (kt::HeadOf(irp)->completed) W().Fault("IRP sent after its completion");
  kt::HeadOf(irp)->sends++;
  irp->CurrentLocation--;
  if (irp->CurrentLocation <= 0) {
    W().Fault("IRP sent without a stack location left");
    return STATUS_INVALID_PARAMETER;
  }
  PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
  stack->DeviceObject = dev;
  kt::CallFrame frame = {irp, irp->CurrentLocation, false, false};
  kt::gFrames.push_back(&frame);
  UCHAR major = stack->MajorFunction;
  NTSTATUS result = dev->DriverObject->MajorFunction[major](dev, irp);
  kt::gFrames.erase(std::find(kt::gFrames.begin(), kt::gFrames.end(), &frame));
  // A routine that marks an IRP pending returns STATUS_PENDING, and one
  // that returns STATUS_PENDING has marked it; one that returns anything
  // else has completed it (its completion reached this stack location).
  bool marked = frame.unwound ? frame.markedPending : (stack->Control & SL_PENDING_RETURNED) != 0;
  char what[96];
  std::snprintf(what, sizeof what, "dispatch of major function %u returned 0x%08lX", major,
                (unsigned long)result);
  if (marked && result != STATUS_PENDING)
    W().Fault(std::string(what) + " for an IRP it marked pending");
  else if (!marked && result == STATUS_PENDING)
    W().Fault(std::string(what) + " for an IRP it did not mark pending");
  else if (!marked && !frame.unwound)
    W().Fault(std::string(what) + " without completing the IRP");
  return result;
}

namespace kt {
// What a completed IRP's list entry points to: no address at all.
static const PLIST_ENTRY kPoisonedEntry = reinterpret_cast<PLIST_ENTRY>(0xBAD0BAD0BAD0BAD0ULL);

// Whether the IRP's own list entry is still a link of a list (both its
// neighbours point back to it). A driver's queue links waiting IRPs there.
static bool StillLinked(PIRP irp) {
  PLIST_ENTRY entry = &irp->Tail.Overlay.ListEntry;
  if (entry->Flink == nullptr || entry->Flink == entry || entry->Flink == kPoisonedEntry)
    return false;
  return entry->Flink->Blink == entry && entry->Blink->Flink == entry;
}

}  // namespace kt

// The I/O manager copies a buffered control request's output back to the
// caller: as many bytes as the information says, into a buffer of the
// output length.
static void CheckBufferedOutput(PIRP irp) {
  auto *top = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + (irp->StackCount - 1);
  if (top->MajorFunction != IRP_MJ_DEVICE_CONTROL || NT_ERROR(irp->IoStatus.Status)) return;
  ULONG code = top->Parameters.DeviceIoControl.IoControlCode;
  ULONG out = top->Parameters.DeviceIoControl.OutputBufferLength;
  if (METHOD_FROM_CTL_CODE(code) == METHOD_BUFFERED && irp->IoStatus.Information > out)
    W().Fault("control request completed with information " +
              std::to_string(irp->IoStatus.Information) + " for an output buffer of " +
              std::to_string(out) + " bytes: the I/O manager copies that much into the caller's buffer");
}

static void FinalCompletion(PIRP irp) {
  kt::IrpHead *head = kt::HeadOf(irp);
  head->completed = true;
  kt::CheckGuard(irp, "seen at its completion");
  kt::PowerIrpDone(irp);
  // The I/O manager takes the list entry back for the completion's own
  // use: a queue that still links the IRP then follows these.
  irp->Tail.Overlay.ListEntry.Flink = kt::kPoisonedEntry;
  irp->Tail.Overlay.ListEntry.Blink = kt::kPoisonedEntry;
  switch (head->kind) {
  case kt::IrpKind::Built:
    *head->iosb = irp->IoStatus;
    KeSetEvent(head->event, 0, FALSE);
    kt::FreeIrp(irp);
    break;
  case kt::IrpKind::Test: {
    CheckBufferedOutput(irp);
    kt::Request *r = head->request;
    r->done = true;
    r->status = irp->IoStatus.Status;
    r->information = irp->IoStatus.Information;
    r->pendingReturned = irp->PendingReturned;
    break;
  }
  case kt::IrpKind::Power:
    W().Fault("requested power IRP completed past its own stack location");
    break;
  }
}

extern "C" VOID FASTCALL IofCompleteRequest(PIRP irp, CCHAR) {
  if (W().irql > DISPATCH_LEVEL) W().Fault("IRP completed above DISPATCH_LEVEL");
  kt::IrpHead *head = kt::HeadOf(irp);
  if (head->magic != kt::kIrp || head->completed) {
    W().Fault("IRP completed twice");
    return;
  }
  head->completions++;
  if (irp->CancelRoutine != nullptr) W().Fault("IRP completed with its cancel routine set");
  if (irp->IoStatus.Status == STATUS_PENDING) W().Fault("IRP completed with STATUS_PENDING");
  if (kt::StillLinked(irp)) W().Fault("IRP completed while still linked in a driver's queue");
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION sp = irp->Tail.Overlay.CurrentStackLocation;
    irp->PendingReturned = (sp->Control & SL_PENDING_RETURNED) != 0;
    // The routines still running at this location (the driver that passed
    // the IRP on with its own location skipped shares it with the driver
    // below) are judged by the mark as it was at completion.
    for (kt::CallFrame *f : kt::gFrames) {
      if (f->irp == irp && f->location == irp->CurrentLocation && !f->unwound) {
        f->unwound = true;
        f->markedPending = irp->PendingReturned;
      }
    }
    NTSTATUS st = irp->IoStatus.Status;
    bool call = sp->CompletionRoutine != nullptr &&
                ((NT_SUCCESS(st) && (sp->Control & SL_INVOKE_ON_SUCCESS)) ||
                 (!NT_SUCCESS(st) && (sp->Control & SL_INVOKE_ON_ERROR)) ||
                 (irp->Cancel && (sp->Control & SL_INVOKE_ON_CANCEL)));
    PIO_COMPLETION_ROUTINE routine = sp->CompletionRoutine;
    PVOID context = sp->Context;
    sp->Control = 0;
    sp->CompletionRoutine = nullptr;
    sp->Context = nullptr;
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    if (call) {
      PDEVICE_OBJECT dev = irp->CurrentLocation <= irp->StackCount
                               ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject
                               : nullptr;
      int completions = head->completions, sends = head->sends;
      if (routine(dev, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
      // The routine lets this completion go on: it must not have completed
      // the IRP itself meanwhile (Windows stops the machine then), nor
      // given it to another driver.
      if (head->completions != completions) {
        W().Fault("IRP completed twice: a completion routine completed it and let its completion "
                  "go on");
        return;
      }
      if (head->sends != sends) {
        W().Fault("IRP completed while a driver below holds it: a completion routine sent it on "
                  "and let its completion go on");
        return;
      }
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  FinalCompletion(irp);
}

extern "C" PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT dev, PVOID, ULONG,
                                                    PVOID, ULONG, BOOLEAN internal, PKEVENT event,
                                                    PIO_STATUS_BLOCK iosb) {
  if (W().irql != PASSIVE_LEVEL) W().Fault("IoBuildDeviceIoControlRequest above PASSIVE_LEVEL");
  if (!W().TakeAllocation()) return nullptr;
  PIRP irp = kt::NewIrp(dev->StackSize, kt::IrpKind::Built);
  kt::HeadOf(irp)->event = event;
  kt::HeadOf(irp)->iosb = iosb;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  return irp;
}

extern "C" BOOLEAN NTAPI IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  irp->Cancel = TRUE;
  PDRIVER_CANCEL routine =
      (PDRIVER_CANCEL)InterlockedExchangePointer((PVOID *)&irp->CancelRoutine, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  irp->CancelIrql = irql;
  routine(irp->Tail.Overlay.CurrentStackLocation->DeviceObject, irp);
  if (kt::gCancelLock != 0) W().Fault("cancel routine kept the cancel spin lock");
  return TRUE;
}

std::function<void()> kt::World::CancelTaken(Request *r) {
  PIRP irp = r->irp;
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  irp->Cancel = TRUE;
  PDRIVER_CANCEL routine =
      (PDRIVER_CANCEL)InterlockedExchangePointer((PVOID *)&irp->CancelRoutine, nullptr);
  PDEVICE_OBJECT dev = irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
  IoReleaseCancelSpinLock(irql);
  if (routine == nullptr) return nullptr;
  return [irp, routine, dev] {
    if (kt::HeadOf(irp)->completed) {
      W().Fault("IRP completed while its cancel routine was running");
      return;
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->CancelIrql = irql;
    routine(dev, irp);
    if (kt::gCancelLock != 0) W().Fault("cancel routine kept the cancel spin lock");
  };
}

// --------------------------------------------------------------------- MDLs

static ULONG MdlCapacity(PMDL mdl) {
  return (ULONG)((mdl->Size - sizeof(MDL)) / sizeof(PFN_NUMBER));
}

extern "C" PMDL NTAPI IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN, PIRP irp) {
  if (secondary || irp) W().Fault("MDL attached to an IRP");
  if (!W().TakeAllocation()) return nullptr;
  ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(va, length);
  size_t bytes = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
  auto *mdl = static_cast<PMDL>(kt::PoolAlloc(bytes, 0, "MDL"));
  std::memset(mdl, 0, bytes);
  MmInitializeMdl(mdl, va, length);
  return mdl;
}

extern "C" VOID NTAPI IoFreeMdl(PMDL mdl) {
  if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) W().Fault("MDL freed while mapped");
  kt::PoolFree(mdl, "IoFreeMdl");
}

extern "C" VOID NTAPI IoBuildPartialMdl(PMDL source, PMDL target, PVOID va, ULONG length) {
  auto *begin = static_cast<uint8_t *>(MmGetMdlVirtualAddress(source));
  auto *at = static_cast<uint8_t *>(va);
  if (at < begin || at + length > begin + source->ByteCount || length == 0)
    W().Fault("partial MDL outside its source");
  if (ADDRESS_AND_SIZE_TO_SPAN_PAGES(va, length) > MdlCapacity(target))
    W().Fault("partial MDL too small for its pages");
  if (target->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) W().Fault("partial MDL rebuilt while mapped");
  target->StartVa = PAGE_ALIGN(va);
  target->ByteOffset = BYTE_OFFSET(va);
  target->ByteCount = length;
  target->MdlFlags = (CSHORT)((target->MdlFlags & MDL_MAPPING_CAN_FAIL) | MDL_PARTIAL);
  target->MappedSystemVa = nullptr;
}

extern "C" PVOID NTAPI MmMapLockedPages(PMDL mdl, KPROCESSOR_MODE mode) {
  if (mode != KernelMode) W().Fault("MDL mapped into user space");
  if (W().irql > DISPATCH_LEVEL) W().Fault("MDL mapped above DISPATCH_LEVEL");
  if (!W().TakeAllocation()) {
    if (!(mdl->MdlFlags & MDL_MAPPING_CAN_FAIL)) W().Fault("failed mapping would stop the system");
    return nullptr;
  }
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

extern "C" VOID NTAPI MmUnmapLockedPages(PVOID va, PMDL mdl) {
  if (!(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) || va != mdl->MappedSystemVa)
    W().Fault("unmapping what is not mapped");
  mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}
