// The test kernel's world: its faults, what runs later on its clock, the
// pool and the debugger's lines. The kernel services are in their own files:
// IRPs and MDLs in testkernel_irp.cpp, IRQL, locks, events and work items in
// testkernel_sync.cpp, device objects in testkernel_devices.cpp, the power
// manager's in testkernel_power.cpp and USBD's in usbbus.cpp.
#include "testkernel_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Freed IRPs keep their memory until Reset, so that a late completion or
// call of one is reported instead of reading freed memory.
std::vector<Block *> gRetired;

}  // namespace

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
  ResetIrps();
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
  ResetSync();
  deleted.clear();
  ResetPower();
  gViaPoCallDriver = false;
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
