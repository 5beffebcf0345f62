/* Dwellin: reads and writes over the bulk pipes, in pieces of at most
 * MaxTransferSize bytes, with the recovery of a pipe after a failed piece. */
#include "dwellin.h"

typedef struct RwContext {
  URB Urb;
  PUCHAR NextVa;
  ULONG Remaining;
  PMDL PartialMdl;
  ULONG Transferred;
  ULONG PieceLength; /* bytes asked for in the piece under way */
  PIRP Irp;
} RwContext;

static IO_COMPLETION_ROUTINE ReadWriteComplete;
static VOID RecoverPipe(PDEVICE_OBJECT dev, PVOID context);

NTSTATUS NTAPI DispatchReadWrite(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  IoMarkIrpPending(Irp);
  QueueStartRequest(&pdx->Queue, dev, Irp, QueueCancelRoutine);
  return STATUS_PENDING;
}

/* Maps the partial MDL into system space, allowing the mapping to fail. */
static BOOLEAN MapPiece(PMDL mdl) {
  CSHORT wasAllowed = mdl->MdlFlags & MDL_MAPPING_CAN_FAIL;
  mdl->MdlFlags |= MDL_MAPPING_CAN_FAIL;
  PVOID va = MmMapLockedPages(mdl, KernelMode);
  if (!wasAllowed) mdl->MdlFlags &= ~MDL_MAPPING_CAN_FAIL;
  return va != NULL;
}

static VOID UnmapPiece(PMDL mdl) {
  if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
}

static VOID FreeContext(RwContext *ctx) {
  if (ctx->PartialMdl != NULL) {
    UnmapPiece(ctx->PartialMdl);
    IoFreeMdl(ctx->PartialMdl);
  }
  FreePool(ctx);
}

/* Sends the piece that the URB and the partial MDL describe. */
static VOID SendPiece(PDeviceExtension pdx, PIRP Irp, RwContext *ctx) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = &ctx->Urb;
  IoSetCompletionRoutine(Irp, ReadWriteComplete, ctx, TRUE, TRUE, TRUE);
  IoCallDriver(pdx->LowerDeviceObject, Irp);
}

/* Ends a request that never reached the USB stack. */
static VOID FinishEarly(PDEVICE_OBJECT dev, PIRP Irp, NTSTATUS status, BOOLEAN locked) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  QueueStartNext(&pdx->Queue, dev);
  CompleteRequest(Irp, status, 0);
  if (locked) ReleaseRemoveLock(&pdx->RemoveLock);
}

VOID NTAPI StartReadWrite(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
  if (!NT_SUCCESS(status)) {
    FinishEarly(dev, Irp, status, FALSE);
    return;
  }
  BOOLEAN read = IoGetCurrentIrpStackLocation(Irp)->MajorFunction == IRP_MJ_READ;
  PMDL mdl = Irp->MdlAddress;
  ULONG length = mdl != NULL ? MmGetMdlByteCount(mdl) : 0;
  if (length == 0) {
    FinishEarly(dev, Irp, STATUS_SUCCESS, TRUE);
    return;
  }
  RwContext *ctx = (RwContext *)AllocatePool(NonPagedPool, sizeof *ctx);
  if (ctx == NULL) {
    FinishEarly(dev, Irp, STATUS_INSUFFICIENT_RESOURCES, TRUE);
    return;
  }
  ULONG piece = DwlPieceLength(length, pdx->MaxTransferSize);
  PUCHAR va = (PUCHAR)MmGetMdlVirtualAddress(mdl);
  /* As if the piece began at the last byte of a page: room for the pages of
   * any later piece, none of which is longer than this one. */
  ctx->PartialMdl = IoAllocateMdl((PVOID)(ULONG_PTR)(PAGE_SIZE - 1), piece, FALSE, FALSE, NULL);
  if (ctx->PartialMdl == NULL) {
    FreeContext(ctx);
    FinishEarly(dev, Irp, STATUS_INSUFFICIENT_RESOURCES, TRUE);
    return;
  }
  IoBuildPartialMdl(mdl, ctx->PartialMdl, va, piece);
  if (!MapPiece(ctx->PartialMdl)) {
    FreeContext(ctx);
    FinishEarly(dev, Irp, STATUS_INSUFFICIENT_RESOURCES, TRUE);
    return;
  }
  UsbBuildInterruptOrBulkTransferRequest(
      &ctx->Urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
      read ? pdx->BulkInPipe : pdx->BulkOutPipe, NULL, ctx->PartialMdl, piece,
      USBD_SHORT_TRANSFER_OK | (read ? USBD_TRANSFER_DIRECTION_IN : 0), NULL);
  ctx->NextVa = va + piece;
  ctx->Remaining = length - piece;
  ctx->PieceLength = piece;
  ctx->Transferred = 0;
  ctx->Irp = Irp;
  SendPiece(pdx, Irp, ctx);
}

/* Ends the request with the status the IRP carries. */
static NTSTATUS Finish(PDeviceExtension pdx, PIRP Irp, RwContext *ctx) {
  FreeContext(ctx);
  QueueStartNext(&pdx->Queue, pdx->DeviceObject);
  ReleaseRemoveLock(&pdx->RemoveLock);
  if (Irp->PendingReturned) IoMarkIrpPending(Irp);
  return STATUS_SUCCESS;
}

static NTSTATUS NTAPI ReadWriteComplete(PDEVICE_OBJECT dev, PIRP Irp, PVOID context) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  RwContext *ctx = (RwContext *)context;
  ULONG moved = ctx->Urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
  if (moved > ctx->PieceLength) moved = ctx->PieceLength;
  ctx->Transferred += moved;
  NTSTATUS status = Irp->IoStatus.Status;

  if (NT_SUCCESS(status)) {
    /* A short piece ends the request: on the bus a short packet ends the
     * transfer, and the device sends no more until it is asked again. A
     * further piece would wait for the device's next answer and glue it to
     * this one. */
    if (ctx->Remaining == 0 || moved < ctx->PieceLength) {
      Irp->IoStatus.Information = ctx->Transferred;
      return Finish(pdx, Irp, ctx);
    }
    /* The transfers on the bulk pipes are being ended: a piece sent now
     * would miss the abort and could wait for ever. */
    if (InterlockedCompareExchange(&pdx->EndTransfers, 0, 0) != 0) {
      Irp->IoStatus.Status = STATUS_CANCELLED;
      return Finish(pdx, Irp, ctx);
    }
    ULONG piece = DwlPieceLength(ctx->Remaining, pdx->MaxTransferSize);
    UnmapPiece(ctx->PartialMdl);
    IoBuildPartialMdl(Irp->MdlAddress, ctx->PartialMdl, ctx->NextVa, piece);
    if (MapPiece(ctx->PartialMdl)) {
      ctx->Urb.UrbBulkOrInterruptTransfer.TransferBufferLength = piece;
      ctx->PieceLength = piece;
      ctx->NextVa += piece;
      ctx->Remaining -= piece;
      QueueProgress(&pdx->Queue);
      SendPiece(pdx, Irp, ctx);
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
    status = STATUS_INSUFFICIENT_RESOURCES;
    Irp->IoStatus.Status = status;
  }

  if (status != STATUS_CANCELLED &&
      NT_SUCCESS(RunWorkItem(dev, RecoverPipe, ctx, CriticalWorkQueue)))
    return STATUS_MORE_PROCESSING_REQUIRED;
  return Finish(pdx, Irp, ctx);
}

static VOID RecoverPipe(PDEVICE_OBJECT dev, PVOID context) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  RwContext *ctx = (RwContext *)context;
  PIRP Irp = ctx->Irp;
  USBD_PIPE_HANDLE pipe =
      (ctx->Urb.UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN)
          ? pdx->BulkInPipe
          : pdx->BulkOutPipe;
  ULONG port = GetPortStatus(pdx);
  if ((port & USBD_PORT_CONNECTED) && !(port & USBD_PORT_ENABLED)) {
    AbortPipe(pdx, pipe);
    ResetPort(pdx);
  }
  ResetPipe(pdx, pipe);
  FreeContext(ctx);
  QueueStartNext(&pdx->Queue, dev);
  ReleaseRemoveLock(&pdx->RemoveLock);
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
}
