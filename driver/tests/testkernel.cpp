// The kernel services that the driver imports, for user mode (the power
// manager's are in testkernel_power.cpp).
#include "testkernel_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <set>

namespace kt {

namespace {

struct Block {
  uint64_t magic;
  size_t size;
  ULONG tag;
  const char *what;
};
constexpr uint64_t kLive = 0x4B4C4956454B4C4BULL;
constexpr uint64_t kFreed = 0x4652454544454144ULL;
constexpr size_t kCanary = 16;
constexpr uint8_t kCanaryByte = 0xCD;
std::map<void *, Block *> gBlocks;

// Every IRP made since Reset that is not yet freed.
std::set<IrpHead *> gIrps;
// Freed IRPs keep their memory until Reset, so that a late completion or
// call of one is reported instead of reading freed memory.
std::vector<Block *> gRetired;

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

KSPIN_LOCK gCancelLock;
int gLocksHeld;

int gSystemWorkers;  // the driver's system work item routines running

// Waits in a row that ended with nothing moving: a waiter that waits
// again and again while nothing moves (its time-out ends each wait, or the
// event stays signalled) loops for ever: the simulated clock only runs on.
// A wait counts as idle when it timed out, or when its event was not set
// since the wait before; a wait whose event the awaited work set (a
// completion that came at once, as for a request passed down and waited
// for) has seen something move. Anything pending that runs ends the row.
long gIdleWaits;
constexpr long kIdleWaitLimit = 1000;
// Each KeSetEvent takes the next number; an event's last one, and the one
// current when the last wait ended.
unsigned long long gEventSets;
std::map<const void *, unsigned long long> gLastSet;
unsigned long long gSetsAtLastWait;

}  // namespace

bool gViaPoCallDriver;

World &W() {
  static World world;
  return world;
}

void World::Fault(const std::string &what) {
  faults.push_back(what);
  // Also said at once: a driver that broke a rule may crash the test before
  // the faults are read.
  if (echoFaults) std::fprintf(stderr, "test kernel: %s\n", what.c_str());
}

bool World::TakeAllocation() {
  long n = allocations++;
  if (failAt >= 0 && n == failAt) {
    injected = true;
    return false;
  }
  return true;
}

// Pool of the kernel: canaries after every block, a header before it.
void *PoolAlloc(size_t size, ULONG tag, const char *what) {
  auto *b = static_cast<Block *>(std::malloc(sizeof(Block) + size + kCanary));
  b->magic = kLive;
  b->size = size;
  b->tag = tag;
  b->what = what;
  uint8_t *data = reinterpret_cast<uint8_t *>(b + 1);
  std::memset(data, 0xA5, size);  // never zero: the driver must clear what it reads
  std::memset(data + size, kCanaryByte, kCanary);
  gBlocks[data] = b;
  return data;
}

void PoolFree(void *p, const char *who, bool retire) {
  if (p == nullptr) {
    W().Fault(std::string(who) + ": null block freed");
    return;
  }
  auto it = gBlocks.find(p);
  if (it == gBlocks.end()) {
    W().Fault(std::string(who) + ": block not from the pool or freed twice");
    return;
  }
  Block *b = it->second;
  const uint8_t *data = static_cast<uint8_t *>(p);
  for (size_t i = 0; i < kCanary; ++i) {
    if (data[b->size + i] != kCanaryByte) {
      W().Fault(std::string(who) + ": block of " + b->what + " overrun");
      break;
    }
  }
  b->magic = kFreed;
  gBlocks.erase(it);
  if (retire)
    gRetired.push_back(b);
  else
    std::free(b);
}

const uint8_t *PoolBlockOf(const void *p, size_t *size) {
  auto it = gBlocks.upper_bound(const_cast<void *>(p));
  if (it == gBlocks.begin()) return nullptr;
  --it;
  auto *data = static_cast<const uint8_t *>(it->first);
  if (static_cast<const uint8_t *>(p) >= data + it->second->size) return nullptr;
  *size = it->second->size;
  return data;
}

size_t World::LiveBlocks() const {
  return gBlocks.size();
}

std::vector<std::string> World::LiveBlockNames() const {
  std::vector<std::string> out;
  for (auto &kv : gBlocks) out.push_back(kv.second->what);
  return out;
}

bool World::Step(LONGLONG deadline) {
  if (pending.empty()) return false;
  // Completions of the bus run first, as DPCs would; work items after.
  auto it = pending.begin();
  for (auto j = pending.begin(); j != pending.end(); ++j) {
    if (j->atDispatch) {
      it = j;
      break;
    }
  }
  if (it->due > deadline) return false;
  Item item = std::move(*it);
  pending.erase(it);
  gIdleWaits = 0;
  if (item.due > now) now = item.due;
  KIRQL saved = irql;
  if (item.atDispatch) {
    irql = DISPATCH_LEVEL;
  } else if (irql != PASSIVE_LEVEL) {
    Fault("work item run at raised IRQL");
  }
  item.run();
  if (irql != (item.atDispatch ? DISPATCH_LEVEL : PASSIVE_LEVEL))
    Fault("IRQL not restored by " + item.name);
  irql = saved;
  return true;
}

void World::Run() {
  while (Step()) {
  }
}

void World::Later(const std::string &name, std::function<void()> run) {
  pending.push_back({std::move(run), false, name, now});
}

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

void *TestBlock(size_t bytes, const char *what) {
  return PoolAlloc(bytes, 0, what);
}

void FreeTestBlock(void *p) {
  PoolFree(p, "test");
}

void World::Reset() {
  for (Request *r : requests) {
    if (r->mdl) PoolFree(r->mdl, "test");
    if (r->irp) FreeIrp(r->irp);
    delete r;
  }
  requests.clear();
  pending.clear();
  held.clear();
  for (auto &kv : gBlocks) std::free(kv.second);
  gBlocks.clear();
  for (Block *b : gRetired) std::free(b);
  gRetired.clear();
  gIrps.clear();
  gFrames.clear();
  timeouts = 0;
  now = 0;
  for (Bus *b : buses) DeleteBus(b);
  buses.clear();
  for (PDRIVER_OBJECT d : drivers) {
    delete d->DriverExtension;
    delete d;
  }
  drivers.clear();
  refs.clear();
  deletePending.clear();
  names.clear();
  reportedPower.clear();
  interfaces.clear();
  workItems.clear();
  ForgetLoadedImages();
  ioWorkItemsMissing = false;
  faults.clear();
  echoFaults = true;
  debugLines.clear();
  log.clear();
  oldPlatform = noWdm = false;
  irql = PASSIVE_LEVEL;
  gLocksHeld = 0;
  gCancelLock = 0;
  gIdleWaits = 0;
  gEventSets = gSetsAtLastWait = 0;
  gLastSet.clear();
  deleted.clear();
  ResetPower();
  gViaPoCallDriver = false;
  gSystemWorkers = 0;
  failAt = -1;
  allocations = 0;
  injected = false;
  attachFails = false;
  registerStatus = STATUS_SUCCESS;
  poRequestStatus = STATUS_SUCCESS;
  cancelNext = false;
  stackDeepest = 0;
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

// --------------------------------------------------------------------- pool

extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
  if (type == PagedPool && W().irql > APC_LEVEL) W().Fault("paged pool at raised IRQL");
  if (tag != 0x206D6457) W().Fault("pool block without the driver's tag");
  if (!W().TakeAllocation()) return nullptr;
  return kt::PoolAlloc(bytes, tag, type == PagedPool ? "paged pool" : "non-paged pool");
}

extern "C" VOID NTAPI ExFreePool(PVOID p) {
  if (W().irql > DISPATCH_LEVEL) W().Fault("pool freed above DISPATCH_LEVEL");
  kt::PoolFree(p, "ExFreePool");
}

// ----------------------------------------------------------------- debugger

extern "C" ULONG __cdecl DbgPrint(PCSTR format, ...) {
  // Formats %ws (the only wide conversion the driver uses) by hand.
  std::string out;
  va_list ap;
  va_start(ap, format);
  for (const char *p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'w' && p[2] == 's') {
      const WCHAR *w = va_arg(ap, const WCHAR *);
      for (; w && *w; ++w) out += *w < 0x80 ? (char)*w : '?';
      p += 2;
    } else if (p[0] == '%') {
      W().Fault("debug line with an unknown conversion");
      ++p;
    } else {
      out += *p;
    }
  }
  va_end(ap);
  if (out.empty() || out.back() != '\n') W().Fault("debug line without a line feed");
  W().debugLines.push_back(out);
  return 0;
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

// ----------------------------------------------------------- device objects

extern "C" LONG_PTR FASTCALL ObfReferenceObject(PVOID object) {
  return ++W().refs[static_cast<PDEVICE_OBJECT>(object)];
}

static void DeleteNow(PDEVICE_OBJECT dev) {
  W().names.erase(dev);
  W().refs.erase(dev);
  W().deletePending.erase(dev);
  // Kept until Reset: a driver that still uses it is reported, not let
  // loose on freed memory.
  kt::PoolFree(dev, "IoDeleteDevice", true);
}

namespace kt {
// Whether an IRP has reached `dev` and not yet been completed past its stack
// location: the driver of `dev` still owns it, or waits for it below.
static bool HoldsAnIrp(PDEVICE_OBJECT dev) {
  for (IrpHead *head : gIrps) {
    if (head->completed) continue;
    PIRP irp = reinterpret_cast<PIRP>(head + 1);
    auto *stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    for (CCHAR at = irp->CurrentLocation; at <= irp->StackCount; ++at)
      if (stack[at - 1].DeviceObject == dev) return true;
  }
  return false;
}
}  // namespace kt

extern "C" LONG_PTR FASTCALL ObfDereferenceObject(PVOID object) {
  auto *dev = static_cast<PDEVICE_OBJECT>(object);
  int &n = W().refs[dev];
  if (n <= 0) {
    W().Fault("object dereferenced more often than referenced");
    return 0;
  }
  if (--n == 0) {
    if (kt::gSystemWorkers > 0 && W().OffersIoWorkItems())
      W().Fault("a system work item dropped the last reference on a device object and returns "
                "into the driver, which may be unloaded by then (an I/O work item keeps the "
                "device object until its routine has returned)");
    if (W().deletePending[dev]) DeleteNow(dev);
  }
  return n;
}

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize,
                                         PUNICODE_STRING name, DEVICE_TYPE type,
                                         ULONG characteristics, BOOLEAN exclusive,
                                         PDEVICE_OBJECT *out) {
  std::u16string n;
  if (name) n.assign(reinterpret_cast<const char16_t *>(name->Buffer), name->Length / 2);
  for (auto &kv : W().names)
    if (kv.second == n && !n.empty()) return STATUS_OBJECT_NAME_COLLISION;
  if (type != FILE_DEVICE_UNKNOWN || characteristics != FILE_DEVICE_SECURE_OPEN || exclusive)
    W().Fault("device object of an unexpected kind");
  if (!W().TakeAllocation()) return STATUS_INSUFFICIENT_RESOURCES;
  size_t bytes = sizeof(DEVICE_OBJECT) + extensionSize;
  auto *dev = static_cast<PDEVICE_OBJECT>(kt::PoolAlloc(bytes, 0, "device object"));
  std::memset(dev, 0, bytes);
  dev->Type = IO_TYPE_DEVICE;
  dev->Size = (USHORT)bytes;
  dev->DriverObject = driver;
  dev->DeviceExtension = dev + 1;
  dev->DeviceType = type;
  dev->Characteristics = characteristics;
  dev->StackSize = 1;
  dev->Flags = DO_DEVICE_INITIALIZING;
  W().names[dev] = n;
  W().refs[dev] = 0;
  *out = dev;
  return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT dev) {
  if (!W().Exists(dev)) {
    W().Fault("IoDeleteDevice of an unknown device");
    return;
  }
  if (W().deletePending[dev]) W().Fault("device deleted twice");
  if (kt::HoldsAnIrp(dev))
    W().Fault("device deleted while it holds an IRP: a holder of its remove lock outlived the removal");
  for (auto &kv : W().names)
    if (kv.first->AttachedDevice == dev) W().Fault("device deleted while still attached");
  W().deleted.push_back(dev);
  if (W().refs[dev] > 0)
    W().deletePending[dev] = true;
  else
    DeleteNow(dev);
}

extern "C" PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source,
                                                            PDEVICE_OBJECT target) {
  if (W().attachFails) return nullptr;
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice) top = top->AttachedDevice;
  top->AttachedDevice = source;
  source->StackSize = top->StackSize + 1;
  return top;
}

extern "C" VOID NTAPI IoDetachDevice(PDEVICE_OBJECT target) {
  if (target->AttachedDevice == nullptr) W().Fault("IoDetachDevice of a device with nothing attached");
  else if (kt::HoldsAnIrp(target->AttachedDevice))
    W().Fault("device detached while it holds an IRP: a holder of its remove lock outlived the removal");
  target->AttachedDevice = nullptr;
}

extern "C" BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
  if (W().noWdm) return FALSE;
  if (major != 1) return major < 1;
  return W().oldPlatform ? minor == 0 : minor <= 0x30;
}

// -------------------------------------------------------- device interfaces

extern "C" NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, CONST GUID *guid,
                                                    PUNICODE_STRING reference,
                                                    PUNICODE_STRING link) {
  if (reference != nullptr) W().Fault("interface registered with a reference string");
  if (!NT_SUCCESS(W().registerStatus)) return W().registerStatus;
  char text[128];
  std::snprintf(text, sizeof text,
                "\\??\\USB#VID_0000&PID_0000#%p#{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                (void *)pdo, (unsigned long)guid->Data1, guid->Data2, guid->Data3, guid->Data4[0],
                guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5],
                guid->Data4[6], guid->Data4[7]);
  std::u16string u(text, text + std::strlen(text));
  if (!W().TakeAllocation()) return STATUS_INSUFFICIENT_RESOURCES;
  auto *buffer = static_cast<WCHAR *>(kt::PoolAlloc((u.size() + 1) * 2, 0, "interface name"));
  std::memcpy(buffer, u.c_str(), (u.size() + 1) * 2);
  link->Buffer = buffer;
  link->Length = (USHORT)(u.size() * 2);
  link->MaximumLength = (USHORT)(u.size() * 2 + 2);
  bool found = false;
  for (auto &i : W().interfaces)
    if (i.pdo == pdo) found = true, i.link = u;
  if (!found) W().interfaces.push_back({pdo, u, 0});
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
  if (link == nullptr || link->Buffer == nullptr) {
    W().Fault("interface state set without a name");
    return STATUS_INVALID_PARAMETER;
  }
  std::u16string u(reinterpret_cast<const char16_t *>(link->Buffer), link->Length / 2);
  for (auto &i : W().interfaces) {
    if (i.link == u) {
      i.state = enable ? 1 : 0;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING s) {
  if (s->Buffer) kt::PoolFree(s->Buffer, "RtlFreeUnicodeString");
  s->Buffer = nullptr;
  s->Length = s->MaximumLength = 0;
}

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

