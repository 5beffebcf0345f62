/* Dwellin: the queue that serialises the reads and writes of one device. */
#include "dwellin.h"

VOID QueueInit(RequestQueue *q, QUEUE_START_ROUTINE start) {
  InitializeListHead(&q->Head);
  KeInitializeSpinLock(&q->Lock);
  q->StartRoutine = start;
  q->StallCount = 1;
  q->CurrentIrp = NULL;
  KeInitializeEvent(&q->IdleEvent, NotificationEvent, FALSE);
  q->AbortStatus = STATUS_SUCCESS;
  q->Starting = FALSE;
}

/* Starts `Irp` as the current request: called holding the lock, which it
 * releases while the start routine runs (staying at DISPATCH_LEVEL) and
 * takes again afterwards. */
static VOID StartOne(RequestQueue *q, PDEVICE_OBJECT dev, PIRP Irp) {
  q->CurrentIrp = Irp;
  q->Starting = TRUE;
  KeReleaseSpinLock(&q->Lock, DISPATCH_LEVEL);
  q->StartRoutine(dev, Irp);
  KIRQL ignored;
  KeAcquireSpinLock(&q->Lock, &ignored);
  q->Starting = FALSE;
}

/* Starts waiting requests while the queue may run and none is current;
 * a request that its start routine finished at once lets the next one
 * start here, in this loop. Called holding the lock. */
static VOID StartWaiting(RequestQueue *q, PDEVICE_OBJECT dev) {
  while (q->StallCount == 0 && q->AbortStatus == STATUS_SUCCESS && q->CurrentIrp == NULL &&
         !IsListEmpty(&q->Head)) {
    PLIST_ENTRY entry = RemoveHeadList(&q->Head);
    PIRP Irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(Irp, NULL) == NULL) {
      /* Its cancel routine is running and will unlink it: let that unlink
       * find nothing to do. */
      InitializeListHead(entry);
      continue;
    }
    StartOne(q, dev, Irp);
  }
}

VOID QueueStartRequest(RequestQueue *q, PDEVICE_OBJECT dev, PIRP Irp, PDRIVER_CANCEL cancel) {
  KIRQL irql;
  KeAcquireSpinLock(&q->Lock, &irql);
  if (q->AbortStatus != STATUS_SUCCESS) {
    NTSTATUS status = q->AbortStatus;
    KeReleaseSpinLock(&q->Lock, irql);
    CompleteRequest(Irp, status, 0);
    return;
  }
  if (q->CurrentIrp == NULL && q->StallCount == 0 && !q->Starting) {
    StartOne(q, dev, Irp);
    StartWaiting(q, dev);
    KeReleaseSpinLock(&q->Lock, irql);
    return;
  }
  IoSetCancelRoutine(Irp, cancel);
  if (Irp->Cancel && IoSetCancelRoutine(Irp, NULL) != NULL) {
    KeReleaseSpinLock(&q->Lock, irql);
    CompleteRequest(Irp, STATUS_CANCELLED, 0);
    return;
  }
  InsertTailList(&q->Head, &Irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&q->Lock, irql);
}

VOID QueueStartNext(RequestQueue *q, PDEVICE_OBJECT dev) {
  KIRQL irql;
  KeAcquireSpinLock(&q->Lock, &irql);
  if (InterlockedExchangePointer((PVOID *)&q->CurrentIrp, NULL) != NULL)
    KeSetEvent(&q->IdleEvent, IO_NO_INCREMENT, FALSE);
  if (!q->Starting) StartWaiting(q, dev);
  KeReleaseSpinLock(&q->Lock, irql);
}

VOID QueueStall(RequestQueue *q) {
  InterlockedIncrement(&q->StallCount);
}

VOID QueueRestart(RequestQueue *q, PDEVICE_OBJECT dev) {
  KIRQL irql;
  KeAcquireSpinLock(&q->Lock, &irql);
  /* A stop that came without a query-stop did not stall the queue; the
   * start after it must not take the count below zero. */
  if (q->StallCount > 0 && InterlockedDecrement(&q->StallCount) > 0) {
    KeReleaseSpinLock(&q->Lock, irql);
    return;
  }
  if (!q->Starting) StartWaiting(q, dev);
  KeReleaseSpinLock(&q->Lock, irql);
}

VOID QueueAbort(RequestQueue *q, NTSTATUS status) {
  LIST_ENTRY cancelled;
  InitializeListHead(&cancelled);
  q->AbortStatus = status;
  KIRQL irql;
  KeAcquireSpinLock(&q->Lock, &irql);
  PLIST_ENTRY entry = q->Head.Flink;
  while (entry != &q->Head) {
    PLIST_ENTRY next = entry->Flink;
    PIRP Irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(Irp, NULL) != NULL) {
      RemoveEntryList(entry);
      InsertTailList(&cancelled, entry);
    }
    entry = next;
  }
  KeReleaseSpinLock(&q->Lock, irql);
  while (!IsListEmpty(&cancelled)) {
    entry = RemoveHeadList(&cancelled);
    CompleteRequest(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), status, 0);
  }
}

VOID QueueAccept(RequestQueue *q) {
  q->AbortStatus = STATUS_SUCCESS;
}

VOID QueueProgress(RequestQueue *q) {
  KeSetEvent(&q->IdleEvent, IO_NO_INCREMENT, FALSE);
}

BOOLEAN QueueWaitIdle(RequestQueue *q, PLARGE_INTEGER quiet) {
  for (;;) {
    KeClearEvent(&q->IdleEvent);
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    BOOLEAN busy = q->CurrentIrp != NULL;
    KeReleaseSpinLock(&q->Lock, irql);
    if (!busy) return TRUE;
    if (KeWaitForSingleObject(&q->IdleEvent, Executive, KernelMode, FALSE, quiet) != STATUS_SUCCESS)
      return FALSE;
  }
}

VOID NTAPI QueueCancelRoutine(PDEVICE_OBJECT dev, PIRP Irp) {
  RequestQueue *q = &((PDeviceExtension)dev->DeviceExtension)->Queue;
  KIRQL irql = Irp->CancelIrql;
  IoReleaseCancelSpinLock(DISPATCH_LEVEL);
  KIRQL ignored;
  KeAcquireSpinLock(&q->Lock, &ignored);
  RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&q->Lock, irql);
  CompleteRequest(Irp, STATUS_CANCELLED, 0);
}
