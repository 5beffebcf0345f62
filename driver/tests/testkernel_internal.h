// The test kernel's own parts, shared by its files: pool blocks, the IRPs
// it makes, locks and waits, and the power manager's bookkeeping.
#pragma once

#include "testkernel.h"

namespace kt {

// Pool of the kernel: canaries after every block, a header before it. A
// retired block keeps its memory until Reset.
void *PoolAlloc(size_t size, ULONG tag, const char *what);
void PoolFree(void *p, const char *who, bool retire = false);
// The live pool block that holds `p` (its start and size), or null.
const uint8_t *PoolBlockOf(const void *p, size_t *size);

// An IRP of ours: a header before the IRP tells how it was made.
enum class IrpKind { Test, Built, Power };
struct IrpHead {
  uint64_t magic;
  IrpKind kind;
  bool completed;
  // IoCompleteRequest and IoCallDriver calls for it: a completion routine
  // that completes the IRP again, or sends it on, must then return
  // STATUS_MORE_PROCESSING_REQUIRED, or the IRP is completed twice.
  int completions;
  int sends;
  Request *request;
  PKEVENT event;
  PIO_STATUS_BLOCK iosb;
};
constexpr uint64_t kIrp = 0x5052495452505249ULL;
constexpr uint64_t kIrpFreed = 0x4445455246505249ULL;

IrpHead *HeadOf(PIRP irp);
PIRP NewIrp(CCHAR stackSize, IrpKind kind);
void FreeIrp(PIRP irp);
// Whether an IRP has reached `dev` and is not yet completed past it.
bool HoldsAnIrp(PDEVICE_OBJECT dev);
// Forgets every IRP and the dispatch routines running for them (Reset).
void ResetIrps();

// The I/O manager's cancel spin lock, the driver's system work item
// routines running, and the waits in a row that ended with nothing moving
// (testkernel_sync.cpp): anything pending that runs ends that row.
extern KSPIN_LOCK gCancelLock;
extern int gSystemWorkers;
extern long gIdleWaits;
// Releases every lock and forgets the events' history (Reset).
void ResetSync();

// Frees the records of the kernel's list of loaded images (Reset).
void ForgetLoadedImages();

// Set by PoCallDriver for the IofCallDriver it makes.
extern bool gViaPoCallDriver;

// A power IRP has completed (testkernel_power.cpp).
void PowerIrpDone(PIRP irp);
void ResetPower();

}  // namespace kt
