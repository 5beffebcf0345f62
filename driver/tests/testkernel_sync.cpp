// IRQL, spin locks, events and work items of the test kernel.
#include "testkernel_internal.h"

#include <memory>

namespace kt {

KSPIN_LOCK gCancelLock;
int gSystemWorkers;  // the driver's system work item routines running

// Waits in a row that ended with nothing moving: a waiter that waits
// again and again while nothing moves (its time-out ends each wait, or the
// event stays signalled) loops for ever: the simulated clock only runs on.
// A wait counts as idle when it timed out, or when its event was not set
// since the wait before; a wait whose event the awaited work set (a
// completion that came at once, as for a request passed down and waited
// for) has seen something move. Anything pending that runs ends the row.
long gIdleWaits;

namespace {

int gLocksHeld;
constexpr long kIdleWaitLimit = 1000;
// Each KeSetEvent takes the next number; an event's last one, and the one
// current when the last wait ended.
unsigned long long gEventSets;
std::map<const void *, unsigned long long> gLastSet;
unsigned long long gSetsAtLastWait;

}  // namespace

void ResetSync() {
  gLocksHeld = 0;
  gCancelLock = 0;
  gIdleWaits = 0;
  gEventSets = gSetsAtLastWait = 0;
  gLastSet.clear();
  gSystemWorkers = 0;
}

}  // namespace kt

using kt::W;

// ---------------------------------------------------------------- IRQL, locks

extern "C" KIRQL NTAPI DwlGetCurrentIrql(VOID) {
  return W().irql;
}

extern "C" KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock) {
  auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (W().stackDeepest == 0 || sp < W().stackDeepest) W().stackDeepest = sp;
  if (W().irql > DISPATCH_LEVEL) W().Fault("spin lock taken above DISPATCH_LEVEL");
  if (*lock != 0) W().Fault("spin lock taken while held (deadlock)");
  KIRQL old = W().irql;
  W().irql = DISPATCH_LEVEL;
  *lock = 1;
  ++kt::gLocksHeld;
  return old;
}

extern "C" VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
  if (*lock != 1) W().Fault("spin lock released while not held");
  if (W().irql != DISPATCH_LEVEL) W().Fault("spin lock released below DISPATCH_LEVEL");
  if (newIrql > DISPATCH_LEVEL) W().Fault("spin lock released to a higher IRQL");
  *lock = 0;
  --kt::gLocksHeld;
  W().irql = newIrql;
}

extern "C" VOID NTAPI IoAcquireCancelSpinLock(PKIRQL irql) {
  *irql = KeAcquireSpinLockRaiseToDpc(&kt::gCancelLock);
}

extern "C" VOID NTAPI IoReleaseCancelSpinLock(KIRQL irql) {
  KeReleaseSpinLock(&kt::gCancelLock, irql);
}

// ------------------------------------------------------------------- events

extern "C" VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  kt::gLastSet.erase(event);
  event->Header.Type = (UCHAR)type;
  event->Header.SignalState = state;
  InitializeListHead(&event->Header.WaitListHead);
}

extern "C" LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  if (W().irql > DISPATCH_LEVEL) W().Fault("KeSetEvent above DISPATCH_LEVEL");
  LONG old = event->Header.SignalState;
  event->Header.SignalState = 1;
  kt::gLastSet[event] = ++kt::gEventSets;
  return old;
}

extern "C" VOID NTAPI KeClearEvent(PRKEVENT event) {
  event->Header.SignalState = 0;
}

extern "C" NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE,
                                                BOOLEAN, PLARGE_INTEGER timeout) {
  if (timeout != nullptr && timeout->QuadPart >= 0)
    W().Fault("wait with a time-out that is not relative");
  if (W().irql != PASSIVE_LEVEL) W().Fault("wait above PASSIVE_LEVEL");
  if (kt::gLocksHeld != 0) W().Fault("wait holding a spin lock");
  auto *event = static_cast<PRKEVENT>(object);
  LONGLONG deadline = timeout != nullptr ? W().now - timeout->QuadPart : MAXLONGLONG;
  NTSTATUS status = STATUS_SUCCESS;
  while (event->Header.SignalState == 0) {
    if (!W().Step(deadline)) {
      // Nothing can end the wait before its time is up.
      if (timeout != nullptr) {
        if (W().now < deadline) W().now = deadline;
        W().timeouts++;
      } else {
        W().Fault("wait that nothing can end");
      }
      status = STATUS_TIMEOUT;
      break;
    }
  }
  auto set = kt::gLastSet.find(event);
  bool setSinceLastWait = set != kt::gLastSet.end() && set->second > kt::gSetsAtLastWait;
  kt::gSetsAtLastWait = kt::gEventSets;
  if (status == STATUS_SUCCESS && setSinceLastWait)
    kt::gIdleWaits = 0;
  else if (++kt::gIdleWaits > kt::kIdleWaitLimit) {
    W().Fault(std::to_string(kt::kIdleWaitLimit) +
              " waits in a row ended with nothing moving (each by its time-out, or on an event "
              "that nothing set since the wait before): the waiter loops for ever");
    throw kt::Stuck("a wait that keeps ending with nothing moving");
  }
  if (status == STATUS_SUCCESS && event->Header.Type == SynchronizationEvent)
    event->Header.SignalState = 0;
  return status;
}

// -------------------------------------------------------------- work items

namespace kt {
namespace {
// The I/O manager's work item: the device object it was made for.
struct IoWorkItem {
  PDEVICE_OBJECT dev;
  bool queued;
};

std::string QueueName(WORK_QUEUE_TYPE type) {
  return type == CriticalWorkQueue ? "critical" : type == DelayedWorkQueue ? "delayed" : "other";
}

// The kernel's list of loaded images, as a driver finds it from its driver
// object's DriverSection: the head in the kernel's data, then the kernel's
// record (this program stands for the kernel: it exports the kernel's
// routines that the driver looks up), then the driver's own. The records
// are in pool, outside every image. The old platform (driver model 1.00
// only) keeps no such list: its DriverSection is a page that the driver
// must not read (unreadable.cpp).
struct LoadedImage {
  LIST_ENTRY InLoadOrderLinks;
  PVOID Unused[4];  // exception table and its size, GP value, debugger's information
  PVOID DllBase;
  PVOID EntryPoint;
  ULONG SizeOfImage;
};
// The head is only a LIST_ENTRY: read as a record, its further fields are
// whatever the kernel's data holds after it. Here they name a range inside
// the kernel's image that holds its routines but does not start at an
// image's headers, so that only the head's place tells it from a record.
LoadedImage gLoadedHead;
std::vector<std::unique_ptr<LoadedImage>> gLoadedImages;  // kept until Reset
uint8_t gDriverImageBytes[64];

uint32_t Get32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

LoadedImage *NewLoadedImage(const void *base, uint32_t size) {
  gLoadedImages.push_back(std::make_unique<LoadedImage>());
  LoadedImage *image = gLoadedImages.back().get();
  *image = {};
  image->DllBase = const_cast<void *>(base);
  image->SizeOfImage = size;
  return image;
}
}  // namespace

void ForgetLoadedImages() {
  InitializeListHead(&gLoadedHead.InLoadOrderLinks);
  gLoadedImages.clear();
}
}  // namespace kt

extern "C" const uint8_t __ImageBase[];  // this program's image, from the linker

PVOID kt::DriverLoaderRecord() {
  if (W().oldPlatform) return UnreadablePage();
  const uint8_t *base = __ImageBase;
  uint32_t opt = Get32(base + 0x3C) + 24;  // the optional header
  uint32_t size = Get32(base + opt + 56);
  LoadedImage &head = gLoadedHead;
  head = {};
  head.DllBase = const_cast<uint8_t *>(base) + 0x1000;
  head.SizeOfImage = size - 0x1000;
  InitializeListHead(&head.InLoadOrderLinks);
  // A kernel without the I/O manager's work items: its record is there
  // and holds the kernel's routines, but its image exports none of them.
  // It ends where this program's export table begins.
  if (W().ioWorkItemsMissing) {
    bool pe32 = (base[opt] | base[opt + 1] << 8) == 0x10B;
    uint32_t exports = Get32(base + opt + (pe32 ? 96 : 112));
    auto below = [&](const void *p) { return (uintptr_t)p - (uintptr_t)base < exports; };
    if (exports == 0 || !below(&head) || !below((const void *)&IoIsWdmVersionAvailable))
      W().Fault("the export table does not follow the kernel's routines and data");
    size = exports;
  }
  InsertTailList(&head.InLoadOrderLinks, &NewLoadedImage(base, size)->InLoadOrderLinks);
  LoadedImage *driver = NewLoadedImage(gDriverImageBytes, sizeof gDriverImageBytes);
  InsertTailList(&head.InLoadOrderLinks, &driver->InLoadOrderLinks);
  return driver;
}

bool kt::World::OffersIoWorkItems() const {
  return !oldPlatform && !ioWorkItemsMissing;
}

extern "C" VOID NTAPI ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE type) {
  W().workItems.push_back("system " + kt::QueueName(type));
  W().pending.push_back({[item] {
                           ++kt::gSystemWorkers;
                           item->WorkerRoutine(item->Parameter);
                           --kt::gSystemWorkers;
                         },
                         false, "work item"});
}

// The I/O manager's work items, exported as the kernel exports them: the
// driver finds them in this program's export table.
extern "C" __declspec(dllexport) PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT dev) {
  if (!W().OffersIoWorkItems()) W().Fault("IoAllocateWorkItem on a platform without it");
  if (W().irql > DISPATCH_LEVEL) W().Fault("IoAllocateWorkItem above DISPATCH_LEVEL");
  if (!W().TakeAllocation()) return nullptr;
  auto *item = static_cast<kt::IoWorkItem *>(kt::PoolAlloc(sizeof(kt::IoWorkItem), 0, "I/O work item"));
  *item = {dev, false};
  return reinterpret_cast<PIO_WORKITEM>(item);
}

extern "C" __declspec(dllexport) VOID NTAPI IoQueueWorkItem(PIO_WORKITEM work,
                                                            PIO_WORKITEM_ROUTINE routine,
                                                            WORK_QUEUE_TYPE type, PVOID context) {
  auto *item = reinterpret_cast<kt::IoWorkItem *>(work);
  if (W().irql > DISPATCH_LEVEL) W().Fault("IoQueueWorkItem above DISPATCH_LEVEL");
  if (item->queued) W().Fault("I/O work item queued twice");
  item->queued = true;
  PDEVICE_OBJECT dev = item->dev;
  // The device object is held until the routine has returned.
  ObfReferenceObject(dev);
  W().workItems.push_back("I/O " + kt::QueueName(type));
  W().pending.push_back({[item, dev, routine, context] {
                           item->queued = false;  // the routine may free it
                           routine(dev, context);
                           ObfDereferenceObject(dev);
                         },
                         false, "I/O work item"});
}

extern "C" __declspec(dllexport) VOID NTAPI IoFreeWorkItem(PIO_WORKITEM work) {
  auto *item = reinterpret_cast<kt::IoWorkItem *>(work);
  if (item->queued) W().Fault("I/O work item freed while queued");
  kt::PoolFree(item, "IoFreeWorkItem");
}
