/* Dwellin: the player's USB function driver (WDM). Shared declarations of
 * the driver's units. */
#ifndef DWELLIN_DWELLIN_H
#define DWELLIN_DWELLIN_H

#include <ntddk.h>
#include <usb.h>
#include <usbdlib.h>
#include <usbioctl.h>

#include "dwlcore.h"
#include "kseam.h"

#define DWELLIN_TAG 0x206D6457 /* "Wdm " */

#if defined(_X86_) && !defined(__cplusplus)
/* The request blocks as the 32-bit USB driver interface lays them out. */
_Static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == 60, "select-configuration URB");
_Static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == 72, "bulk URB");
_Static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == 80, "descriptor URB");
_Static_assert(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 80, "vendor URB");
_Static_assert(sizeof(struct _URB_PIPE_REQUEST) == 24, "pipe URB");
_Static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "capabilities record");
#endif

/* Device states. */
enum {
  DEVICE_STOPPED = 0,
  DEVICE_WORKING = 1,
  DEVICE_STOP_PENDING = 2,
  DEVICE_REMOVE_PENDING = 3,
  DEVICE_SURPRISE_REMOVED = 4,
  DEVICE_REMOVED = 5
};

typedef struct REMOVE_LOCK_RECORD {
  LONG Count;
  BOOLEAN Removing;
  KEVENT RemoveEvent;
} REMOVE_LOCK_RECORD;

typedef VOID (NTAPI *QUEUE_START_ROUTINE)(PDEVICE_OBJECT DeviceObject, PIRP Irp);

typedef struct RequestQueue {
  LIST_ENTRY Head;
  KSPIN_LOCK Lock;
  QUEUE_START_ROUTINE StartRoutine;
  LONG StallCount;
  PIRP CurrentIrp;
  /* Signalled when the current request ends, and each time it moves on. */
  KEVENT IdleEvent;
  NTSTATUS AbortStatus;
  /* True while a start routine runs from one of the queue's own calls: a
   * request it finishes at once does not start the next one recursively,
   * the running call goes on with it instead. */
  BOOLEAN Starting;
} RequestQueue;

typedef struct DeviceExtension {
  PDEVICE_OBJECT DeviceObject;
  PDEVICE_OBJECT LowerDeviceObject;
  PDEVICE_OBJECT Pdo;
  REMOVE_LOCK_RECORD RemoveLock;
  UNICODE_STRING InterfaceName;
  ULONG State;
  ULONG PrevState;
  DEVICE_POWER_STATE DevicePower;
  SYSTEM_POWER_STATE SystemPower;
  DEVICE_CAPABILITIES DeviceCaps;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  PUSB_CONFIGURATION_DESCRIPTOR ConfigDescriptor;
  USHORT LanguageId;
  USBD_PIPE_HANDLE BulkOutPipe;
  USBD_PIPE_HANDLE BulkInPipe;
  ULONG MaxTransferSize;
  UNICODE_STRING DeviceName;
  RequestQueue Queue;
  /* Guards ConfigDescriptor against a control request copying it while
   * plug and play frees or replaces it. */
  KSPIN_LOCK ConfigLock;
  /* Set while the transfers on the bulk pipes are being ended (a removal's
   * grace ran out, or the device is deconfigured): the request under way
   * sends no further piece. */
  LONG EndTransfers;
} DeviceExtension, *PDeviceExtension;

extern BOOLEAN OldWdmPlatform;

/* entry.c */
NTSTATUS AcquireRemoveLock(REMOVE_LOCK_RECORD *lock);
VOID ReleaseRemoveLock(REMOVE_LOCK_RECORD *lock);
VOID ReleaseRemoveLockAndWait(REMOVE_LOCK_RECORD *lock);
NTSTATUS ForwardAndWait(PDeviceExtension pdx, PIRP Irp);
NTSTATUS PassDown(PDeviceExtension pdx, PIRP Irp);
NTSTATUS CompleteRequest(PIRP Irp, NTSTATUS status, ULONG_PTR information);
PVOID AllocatePool(POOL_TYPE type, SIZE_T bytes);
VOID FreePool(PVOID p);

/* workitem.c */
/* Finds the I/O manager's work item routines where the platform has them;
 * DriverEntry calls it once OldWdmPlatform is set. */
VOID FindWorkItemRoutines(PDRIVER_OBJECT DriverObject);
/* Runs routine(device object, context) on a system worker thread at passive
 * level; the device object stays while it runs. */
NTSTATUS RunWorkItem(PDEVICE_OBJECT DeviceObject,
                     VOID (*routine)(PDEVICE_OBJECT, PVOID), PVOID context,
                     WORK_QUEUE_TYPE queueType);

/* pnp.c */
DRIVER_DISPATCH DispatchPnp;
NTSTATUS ConfigureDevice(PDeviceExtension pdx);
VOID DeconfigureDevice(PDeviceExtension pdx, BOOLEAN send);
NTSTATUS GetStringDescriptor(PDeviceExtension pdx, UCHAR index, PUNICODE_STRING out);

/* power.c */
DRIVER_DISPATCH DispatchPower;
/* Records the device's power state and tells the power manager: after the
 * bus driver has powered the device up, before a power-down goes to it. */
VOID SetDevicePower(PDeviceExtension pdx, DEVICE_POWER_STATE state);

/* queue.c */
VOID QueueInit(RequestQueue *q, QUEUE_START_ROUTINE start);
VOID QueueStartRequest(RequestQueue *q, PDEVICE_OBJECT dev, PIRP Irp, PDRIVER_CANCEL cancel);
VOID QueueStartNext(RequestQueue *q, PDEVICE_OBJECT dev);
VOID QueueStall(RequestQueue *q);
VOID QueueRestart(RequestQueue *q, PDEVICE_OBJECT dev);
VOID QueueAbort(RequestQueue *q, NTSTATUS status);
VOID QueueAccept(RequestQueue *q);
/* Waits until no request is current. With a time-out (relative, in 100 ns
 * units) it gives up when the current request has neither ended nor moved
 * on (QueueProgress) for that long: TRUE when the queue is idle. */
BOOLEAN QueueWaitIdle(RequestQueue *q, PLARGE_INTEGER quiet);
/* The current request has moved on: a waiter's time-out begins again. */
VOID QueueProgress(RequestQueue *q);
VOID NTAPI QueueCancelRoutine(PDEVICE_OBJECT dev, PIRP Irp);

/* readwrite.c */
DRIVER_DISPATCH DispatchReadWrite;
VOID NTAPI StartReadWrite(PDEVICE_OBJECT dev, PIRP Irp);

/* control.c */
DRIVER_DISPATCH DispatchDeviceControl;
NTSTATUS SubmitUrbSync(PDeviceExtension pdx, PURB urb);
ULONG GetPortStatus(PDeviceExtension pdx);
NTSTATUS ResetPort(PDeviceExtension pdx);
NTSTATUS ResetPipe(PDeviceExtension pdx, USBD_PIPE_HANDLE pipe);
NTSTATUS AbortPipe(PDeviceExtension pdx, USBD_PIPE_HANDLE pipe);

#endif
