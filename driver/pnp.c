/* Dwellin: plug and play, with the configuration of the player's interface
 * at start. */
#include "dwellin.h"

/* Reads a descriptor into a zero-filled buffer; *got is what the device
 * really returned (never more than `length`). */
static NTSTATUS ReadDescriptor(PDeviceExtension pdx, UCHAR type, UCHAR index, USHORT language,
                               PVOID buffer, ULONG length, ULONG *got) {
  URB urb;
  RtlZeroMemory(buffer, length);
  RtlZeroMemory(&urb, sizeof urb);
  UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), type, index,
                               language, buffer, NULL, length, NULL);
  NTSTATUS status = SubmitUrbSync(pdx, &urb);
  ULONG moved = urb.UrbControlDescriptorRequest.TransferBufferLength;
  *got = moved < length ? moved : length;
  return status;
}

NTSTATUS GetStringDescriptor(PDeviceExtension pdx, UCHAR index, PUNICODE_STRING out) {
  UCHAR buffer[DWL_STRING_BUFFER_LEN];
  ULONG got;
  NTSTATUS status;
  if (pdx->LanguageId == 0) {
    status = ReadDescriptor(pdx, USB_STRING_DESCRIPTOR_TYPE, 0, 0, buffer, sizeof buffer, &got);
    if (!NT_SUCCESS(status)) return status;
    USHORT language = DwlFirstLanguageId(buffer, got);
    if (language == 0) return STATUS_DEVICE_DATA_ERROR;
    pdx->LanguageId = language;
  }
  status = ReadDescriptor(pdx, USB_STRING_DESCRIPTOR_TYPE, index, pdx->LanguageId, buffer,
                          sizeof buffer, &got);
  if (!NT_SUCCESS(status)) return status;
  int chars = DwlStringDescriptorChars(buffer, got);
  if (chars < 0) return STATUS_DEVICE_DATA_ERROR;

  PWSTR text = (PWSTR)ExAllocatePoolWithTag(PagedPool, (chars + 1) * sizeof(WCHAR), DWELLIN_TAG);
  if (text == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  RtlCopyMemory(text, buffer + 2, chars * sizeof(WCHAR));
  text[chars] = 0;
  out->Buffer = text;
  out->Length = (USHORT)(chars * sizeof(WCHAR));
  out->MaximumLength = (USHORT)(out->Length + sizeof(WCHAR));
  return STATUS_SUCCESS;
}

/* Writes one debug line naming a string of the device, when it can be had. */
static VOID ShowString(PDeviceExtension pdx, UCHAR index, PCSTR format) {
  UNICODE_STRING text;
  if (index == 0) return;
  if (NT_SUCCESS(GetStringDescriptor(pdx, index, &text))) {
    DbgPrint(format, text.Buffer);
    ExFreePool(text.Buffer);
  }
}

static VOID StoreConfigDescriptor(PDeviceExtension pdx, PUSB_CONFIGURATION_DESCRIPTOR desc,
                                  PUSB_CONFIGURATION_DESCRIPTOR *previous) {
  KIRQL irql;
  KeAcquireSpinLock(&pdx->ConfigLock, &irql);
  *previous = pdx->ConfigDescriptor;
  pdx->ConfigDescriptor = desc;
  KeReleaseSpinLock(&pdx->ConfigLock, irql);
}

NTSTATUS ConfigureDevice(PDeviceExtension pdx) {
  UCHAR local[sizeof(USB_DEVICE_DESCRIPTOR)];
  ULONG got;
  NTSTATUS status = ReadDescriptor(pdx, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, local, sizeof local, &got);
  if (!NT_SUCCESS(status)) return status;
  if (!DwlDeviceDescriptorOk(local, got)) return STATUS_DEVICE_DATA_ERROR;
  RtlCopyMemory(&pdx->DeviceDescriptor, local, sizeof local);

  ShowString(pdx, pdx->DeviceDescriptor.iManufacturer, "Zombay12 - Configuring device from %ws\n");
  ShowString(pdx, pdx->DeviceDescriptor.iProduct, "Zombay12 - Product is %ws\n");
  ShowString(pdx, pdx->DeviceDescriptor.iSerialNumber, "Zombay12 - Serial number is %ws\n");

  UCHAR header[DWL_CONFIG_DESC_LEN];
  status = ReadDescriptor(pdx, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, header, sizeof header, &got);
  if (!NT_SUCCESS(status)) return status;
  uint16_t total;
  if (!DwlConfigHeaderOk(header, got, &total)) return STATUS_DEVICE_DATA_ERROR;

  PUSB_CONFIGURATION_DESCRIPTOR desc = (PUSB_CONFIGURATION_DESCRIPTOR)AllocatePool(NonPagedPool, total);
  if (desc == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  PURB select = NULL;
  status = ReadDescriptor(pdx, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, desc, total, &got);
  if (!NT_SUCCESS(status)) goto done;
  if (!DwlConfigDescriptorOk((const uint8_t *)desc, got, total)) {
    status = STATUS_DEVICE_DATA_ERROR;
    goto done;
  }

  ShowString(pdx, desc->iConfiguration, "Zombay12 - Selecting configuration named %ws\n");

  PUSB_INTERFACE_DESCRIPTOR iface =
      USBD_ParseConfigurationDescriptorEx(desc, desc, -1, -1, -1, -1, -1);
  if (iface == NULL) {
    status = STATUS_DEVICE_CONFIGURATION_ERROR;
    goto done;
  }
  ShowString(pdx, iface->iInterface, "Zombay12 - Selecting interface named %ws\n");

  USBD_INTERFACE_LIST_ENTRY list[2];
  RtlZeroMemory(list, sizeof list);
  list[0].InterfaceDescriptor = iface;
  select = USBD_CreateConfigurationRequestEx(desc, list);
  if (select == NULL) {
    status = STATUS_INSUFFICIENT_RESOURCES;
    goto done;
  }

  PUSB_COMMON_DESCRIPTOR first = NULL, second = NULL;
  if (iface->bNumEndpoints == 2) {
    first = USBD_ParseDescriptors(desc, total, iface, USB_ENDPOINT_DESCRIPTOR_TYPE);
    if (first != NULL)
      second = USBD_ParseDescriptors(desc, total, (PUCHAR)first + first->bLength,
                                     USB_ENDPOINT_DESCRIPTOR_TYPE);
  }
  PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
  if (!DwlPlayerInterfaceOk((const uint8_t *)iface, (const uint8_t *)first,
                            (const uint8_t *)second) ||
      info == NULL || info->NumberOfPipes != 2) {
    status = STATUS_DEVICE_CONFIGURATION_ERROR;
    goto done;
  }

  info->Pipes[0].MaximumTransferSize = DWL_MAX_TRANSFER;
  info->Pipes[1].MaximumTransferSize = DWL_MAX_TRANSFER;
  pdx->MaxTransferSize = DWL_MAX_TRANSFER;

  status = SubmitUrbSync(pdx, select);
  if (NT_SUCCESS(status)) {
    pdx->BulkOutPipe = info->Pipes[0].PipeHandle;
    pdx->BulkInPipe = info->Pipes[1].PipeHandle;
    PUSB_CONFIGURATION_DESCRIPTOR previous;
    StoreConfigDescriptor(pdx, desc, &previous);
    FreePool(previous);
    desc = NULL;
  }

done:
  if (select != NULL) ExFreePool(select);
  FreePool(desc);
  return status;
}

/* How long an abort of the bulk pipes may go without the current request
 * ending or moving on before the pipes are aborted again (relative, in
 * 100 ns units): 1 second. A piece that was on its way down while the pipes
 * were aborted is ended by the next abort. */
#define ABORT_AGAIN (-10000000LL)

/* Ends the driver's transfers on the bulk pipes: the request under way
 * sends no further piece, both pipes are aborted, so that the USB stack
 * completes what is in them, and the wait lasts until the request has
 * ended (a failed piece's recovery included). */
static VOID EndBulkTransfers(PDeviceExtension pdx) {
  LARGE_INTEGER again;
  again.QuadPart = ABORT_AGAIN;
  InterlockedExchange(&pdx->EndTransfers, 1);
  do {
    AbortPipe(pdx, pdx->BulkInPipe);
    AbortPipe(pdx, pdx->BulkOutPipe);
  } while (!QueueWaitIdle(&pdx->Queue, &again));
  InterlockedExchange(&pdx->EndTransfers, 0);
}

/* Deconfigures the device. The USB stack closes a pipe only once the
 * transfers in it are gone, and the player may send nothing to end a read:
 * the driver's own transfers are ended first. */
VOID DeconfigureDevice(PDeviceExtension pdx, BOOLEAN send) {
  if (send) {
    EndBulkTransfers(pdx);
    URB urb;
    RtlZeroMemory(&urb, sizeof urb);
    UsbBuildSelectConfigurationRequest(&urb, sizeof(struct _URB_SELECT_CONFIGURATION), NULL);
    SubmitUrbSync(pdx, &urb);
  }
  PUSB_CONFIGURATION_DESCRIPTOR previous;
  StoreConfigDescriptor(pdx, NULL, &previous);
  FreePool(previous);
}

typedef NTSTATUS (*PnpHandler)(PDeviceExtension pdx, PIRP Irp);

static NTSTATUS HandleStartDevice(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  NTSTATUS status = ForwardAndWait(pdx, Irp);
  if (NT_SUCCESS(status)) status = ConfigureDevice(pdx);
  /* New requests are taken again whatever the outcome: a start that fails
   * leaves them waiting in the stalled queue for a later start or the
   * removal (also after a stop that refused them). */
  QueueAccept(&pdx->Queue);
  if (NT_SUCCESS(status)) {
    IoSetDeviceInterfaceState(&pdx->InterfaceName, TRUE);
    QueueRestart(&pdx->Queue, pdx->DeviceObject);
    pdx->State = DEVICE_WORKING;
  }
  return CompleteRequest(Irp, status, Irp->IoStatus.Information);
}

/* How long a query-remove lets the current request go without a piece
 * completing before it ends it (relative, in 100 ns units): 2 seconds. */
#define REMOVAL_GRACE (-20000000LL)

/* Waits for the current request before a removal. A write, or a read that
 * the player answers, keeps completing pieces and is waited for however
 * long it is; a read may wait for ever for a player that has nothing to
 * send. When no piece has completed for the grace, the driver's transfers
 * on the bulk pipes are ended (the request ends with STATUS_CANCELLED). */
static VOID WaitIdleForRemoval(PDeviceExtension pdx) {
  LARGE_INTEGER grace;
  grace.QuadPart = REMOVAL_GRACE;
  if (!QueueWaitIdle(&pdx->Queue, &grace)) EndBulkTransfers(pdx);
}

static NTSTATUS HandleQueryRemove(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  if (pdx->State == DEVICE_WORKING) {
    if (OldWdmPlatform && pdx->DeviceObject->ReferenceCount != 0)
      return CompleteRequest(Irp, STATUS_DEVICE_BUSY, Irp->IoStatus.Information);
    QueueStall(&pdx->Queue);
    WaitIdleForRemoval(pdx);
  }
  pdx->PrevState = pdx->State;
  pdx->State = DEVICE_REMOVE_PENDING;
  return PassDown(pdx, Irp);
}

static NTSTATUS HandleRemoveDevice(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  QueueAbort(&pdx->Queue, STATUS_DELETE_PENDING);
  if (pdx->InterfaceName.Buffer != NULL) {
    IoSetDeviceInterfaceState(&pdx->InterfaceName, FALSE);
    RtlFreeUnicodeString(&pdx->InterfaceName);
    pdx->InterfaceName.Buffer = NULL;
  }
  DeconfigureDevice(pdx, pdx->State == DEVICE_WORKING);
  pdx->State = DEVICE_REMOVED;
  NTSTATUS status = PassDown(pdx, Irp);
  ReleaseRemoveLockAndWait(&pdx->RemoveLock);
  IoDetachDevice(pdx->LowerDeviceObject);
  FreePool(pdx->DeviceName.Buffer);
  pdx->DeviceName.Buffer = NULL;
  IoDeleteDevice(pdx->DeviceObject);
  return status;
}

static NTSTATUS HandleCancelRemove(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  if (pdx->State != DEVICE_REMOVE_PENDING) return PassDown(pdx, Irp);
  NTSTATUS status = ForwardAndWait(pdx, Irp);
  if (NT_SUCCESS(status)) {
    pdx->State = pdx->PrevState;
    if (pdx->State == DEVICE_WORKING) QueueRestart(&pdx->Queue, pdx->DeviceObject);
  }
  return CompleteRequest(Irp, status, Irp->IoStatus.Information);
}

static NTSTATUS HandleStopDevice(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  if (pdx->State != DEVICE_STOP_PENDING) QueueAbort(&pdx->Queue, STATUS_DELETE_PENDING);
  /* A stop that no query-stop prepared finds the queue running: it is
   * stalled here, so that nothing starts on the unconfigured device, a
   * start that fails leaves it stalled and the next good start's restart
   * balances. */
  if (pdx->State == DEVICE_WORKING) QueueStall(&pdx->Queue);
  DeconfigureDevice(pdx, pdx->State == DEVICE_WORKING);
  pdx->State = DEVICE_STOPPED;
  return PassDown(pdx, Irp);
}

static NTSTATUS HandleQueryStop(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  if (pdx->State == DEVICE_WORKING) {
    /* The current request is awaited without a bound: the device stays,
     * so it ends when the player answers, its caller cancels it, or the
     * player is pulled out (the bus then fails the transfer). */
    QueueStall(&pdx->Queue);
    QueueWaitIdle(&pdx->Queue, NULL);
    pdx->State = DEVICE_STOP_PENDING;
  }
  return PassDown(pdx, Irp);
}

static NTSTATUS HandleCancelStop(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  if (pdx->State != DEVICE_STOP_PENDING) return PassDown(pdx, Irp);
  NTSTATUS status = ForwardAndWait(pdx, Irp);
  if (NT_SUCCESS(status)) {
    pdx->State = DEVICE_WORKING;
    QueueRestart(&pdx->Queue, pdx->DeviceObject);
  }
  return CompleteRequest(Irp, status, Irp->IoStatus.Information);
}

static NTSTATUS HandleQueryCapabilities(PDeviceExtension pdx, PIRP Irp) {
  PDEVICE_CAPABILITIES caps =
      IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceCapabilities.Capabilities;
  if (caps == NULL || caps->Version < 1) return PassDown(pdx, Irp);
  NTSTATUS status = ForwardAndWait(pdx, Irp);
  if (NT_SUCCESS(status)) {
    caps->SurpriseRemovalOK = TRUE;
    pdx->DeviceCaps = *caps;
  }
  return CompleteRequest(Irp, status, Irp->IoStatus.Information);
}

static NTSTATUS HandleSurpriseRemoval(PDeviceExtension pdx, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_SUCCESS;
  QueueAbort(&pdx->Queue, STATUS_DELETE_PENDING);
  IoSetDeviceInterfaceState(&pdx->InterfaceName, FALSE);
  BOOLEAN wasWorking = pdx->State == DEVICE_WORKING;
  pdx->State = DEVICE_SURPRISE_REMOVED;
  DeconfigureDevice(pdx, wasWorking);
  return PassDown(pdx, Irp);
}

static NTSTATUS HandleDefault(PDeviceExtension pdx, PIRP Irp) {
  return PassDown(pdx, Irp);
}

static const PnpHandler PnpHandlers[24] = {
    HandleStartDevice,  HandleQueryRemove,       HandleRemoveDevice, HandleCancelRemove,
    HandleStopDevice,   HandleQueryStop,         HandleCancelStop,   HandleDefault,
    HandleDefault,      HandleQueryCapabilities, HandleDefault,      HandleDefault,
    HandleDefault,      HandleDefault,           HandleDefault,      HandleDefault,
    HandleDefault,      HandleDefault,           HandleDefault,      HandleDefault,
    HandleDefault,      HandleDefault,           HandleDefault,      HandleSurpriseRemoval,
};

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
  if (!NT_SUCCESS(status)) return CompleteRequest(Irp, status, 0);
  UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
  if (minor >= sizeof PnpHandlers / sizeof PnpHandlers[0]) {
    status = PassDown(pdx, Irp);
  } else {
    status = PnpHandlers[minor](pdx, Irp);
    if (minor == IRP_MN_REMOVE_DEVICE) return status;
  }
  ReleaseRemoveLock(&pdx->RemoveLock);
  return status;
}
