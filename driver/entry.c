/* Dwellin: driver entry, device creation, the remove lock and the helpers
 * that pass requests to the USB bus driver. */
#include "dwellin.h"

BOOLEAN OldWdmPlatform;
static LONG DeviceInstanceCounter = -1;

/* {640A6544-5077-4EE4-884C-3C713514B23D} */
static const GUID GUID_DEVINTERFACE_PLAYER = {
    0x640A6544, 0x5077, 0x4EE4, {0x88, 0x4C, 0x3C, 0x71, 0x35, 0x14, 0xB2, 0x3D}};

DRIVER_INITIALIZE DriverEntry;
static DRIVER_UNLOAD DriverUnload;
static DRIVER_ADD_DEVICE AddDevice;
static DRIVER_DISPATCH DispatchCreateClose;
static DRIVER_DISPATCH DispatchInternalControl;
static DRIVER_DISPATCH DispatchSystemControl;

PVOID AllocatePool(POOL_TYPE type, SIZE_T bytes) {
  PVOID p = ExAllocatePoolWithTag(type, bytes, DWELLIN_TAG);
  if (p != NULL) RtlZeroMemory(p, bytes);
  return p;
}

VOID FreePool(PVOID p) {
  if (p != NULL) ExFreePool(p);
}

NTSTATUS CompleteRequest(PIRP Irp, NTSTATUS status, ULONG_PTR information) {
  Irp->IoStatus.Status = status;
  Irp->IoStatus.Information = information;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS AcquireRemoveLock(REMOVE_LOCK_RECORD *lock) {
  InterlockedIncrement(&lock->Count);
  if (lock->Removing) {
    if (InterlockedDecrement(&lock->Count) == 0)
      KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

VOID ReleaseRemoveLock(REMOVE_LOCK_RECORD *lock) {
  if (InterlockedDecrement(&lock->Count) == 0)
    KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

VOID ReleaseRemoveLockAndWait(REMOVE_LOCK_RECORD *lock) {
  lock->Removing = TRUE;
  ReleaseRemoveLock(lock); /* the caller's hold */
  ReleaseRemoveLock(lock); /* the hold taken when the device was created */
  KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, NULL);
}

static NTSTATUS NTAPI OnForwardedDone(PDEVICE_OBJECT dev, PIRP Irp, PVOID context) {
  UNREFERENCED_PARAMETER(dev);
  UNREFERENCED_PARAMETER(Irp);
  KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS ForwardAndWait(PDeviceExtension pdx, PIRP Irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(Irp);
  IoSetCompletionRoutine(Irp, OnForwardedDone, &done, TRUE, TRUE, TRUE);
  IoCallDriver(pdx->LowerDeviceObject, Irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
  return Irp->IoStatus.Status;
}

NTSTATUS PassDown(PDeviceExtension pdx, PIRP Irp) {
  IoSkipCurrentIrpStackLocation(Irp);
  return IoCallDriver(pdx->LowerDeviceObject, Irp);
}

static VOID NTAPI DriverUnload(PDRIVER_OBJECT DriverObject) {
  UNREFERENCED_PARAMETER(DriverObject);
}

static NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT dev, PIRP Irp) {
  UNREFERENCED_PARAMETER(dev);
  return CompleteRequest(Irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT dev, PIRP Irp) {
  return PassDown((PDeviceExtension)dev->DeviceExtension, Irp);
}

/* Management (WMI) requests: the driver has none of its own, so they go to
 * the driver below, which may; the remove lock keeps the lower device
 * object attached while the request is passed. */
static NTSTATUS NTAPI DispatchSystemControl(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
  if (!NT_SUCCESS(status)) return CompleteRequest(Irp, status, 0);
  status = PassDown(pdx, Irp);
  ReleaseRemoveLock(&pdx->RemoveLock);
  return status;
}

static NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT pdo) {
  WCHAR nameBuffer[32];
  UNICODE_STRING name;
  LONG number = InterlockedIncrement(&DeviceInstanceCounter);
  size_t units = DwlFormatDeviceName((uint16_t *)nameBuffer, 32, number);
  name.Buffer = nameBuffer;
  name.Length = (USHORT)(units * sizeof(WCHAR));
  name.MaximumLength = sizeof nameBuffer;

  PDEVICE_OBJECT fdo;
  NTSTATUS status = IoCreateDevice(DriverObject, sizeof(DeviceExtension), &name,
                                   FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;

  PDeviceExtension pdx = (PDeviceExtension)fdo->DeviceExtension;
  pdx->DeviceObject = fdo;
  pdx->Pdo = pdo;
  pdx->RemoveLock.Count = 1;
  pdx->RemoveLock.Removing = FALSE;
  KeInitializeEvent(&pdx->RemoveLock.RemoveEvent, NotificationEvent, FALSE);
  KeInitializeSpinLock(&pdx->ConfigLock);
  pdx->State = DEVICE_STOPPED;

  pdx->DeviceName.Buffer = (PWSTR)AllocatePool(NonPagedPool, name.MaximumLength);
  if (pdx->DeviceName.Buffer == NULL) {
    status = STATUS_INSUFFICIENT_RESOURCES;
    goto failed;
  }
  pdx->DeviceName.MaximumLength = name.MaximumLength;
  RtlCopyMemory(pdx->DeviceName.Buffer, name.Buffer, name.Length);
  pdx->DeviceName.Length = name.Length;

  fdo->Flags |= DO_DIRECT_IO;
  pdx->LowerDeviceObject = IoAttachDeviceToDeviceStack(fdo, pdo);
  if (pdx->LowerDeviceObject == NULL) {
    status = STATUS_DEVICE_REMOVED;
    goto failed;
  }
  fdo->Flags |= DO_POWER_PAGABLE;

  status = IoRegisterDeviceInterface(pdo, &GUID_DEVINTERFACE_PLAYER, NULL, &pdx->InterfaceName);
  QueueInit(&pdx->Queue, StartReadWrite);
  if (!NT_SUCCESS(status)) goto failed;

  pdx->SystemPower = PowerSystemWorking;
  SetDevicePower(pdx, PowerDeviceD0);
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;

failed:
  if (pdx->InterfaceName.Buffer != NULL) RtlFreeUnicodeString(&pdx->InterfaceName);
  if (pdx->LowerDeviceObject != NULL) IoDetachDevice(pdx->LowerDeviceObject);
  FreePool(pdx->DeviceName.Buffer);
  IoDeleteDevice(fdo);
  return status;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  UNREFERENCED_PARAMETER(RegistryPath);
  if (!IoIsWdmVersionAvailable(1, 0)) return STATUS_UNSUCCESSFUL;
  OldWdmPlatform = !IoIsWdmVersionAvailable(1, 0x10);
  FindWorkItemRoutines(DriverObject);

  DriverObject->DriverUnload = DriverUnload;
  DriverObject->DriverExtension->AddDevice = AddDevice;
  DriverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  DriverObject->MajorFunction[IRP_MJ_CLEANUP] = DispatchCreateClose;
  DriverObject->MajorFunction[IRP_MJ_READ] = DispatchReadWrite;
  DriverObject->MajorFunction[IRP_MJ_WRITE] = DispatchReadWrite;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  DriverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
  return STATUS_SUCCESS;
}
