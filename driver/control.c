/* Dwellin: the device's control codes and the USB requests that wait for
 * their answers. */
#include "dwellin.h"

/* Sends an internal control request to the USB stack and waits for it.
 * `argument` goes in the first argument of the next stack location. */
static NTSTATUS CallUsbStack(PDeviceExtension pdx, ULONG code, PVOID argument) {
  KEVENT done;
  IO_STATUS_BLOCK iosb;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIRP Irp = IoBuildDeviceIoControlRequest(code, pdx->LowerDeviceObject, NULL, 0, NULL, 0, TRUE,
                                           &done, &iosb);
  if (Irp == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(Irp)->Parameters.Others.Argument1 = argument;
  NTSTATUS status = IoCallDriver(pdx->LowerDeviceObject, Irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    status = iosb.Status;
  }
  return status;
}

NTSTATUS SubmitUrbSync(PDeviceExtension pdx, PURB urb) {
  return CallUsbStack(pdx, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
}

ULONG GetPortStatus(PDeviceExtension pdx) {
  ULONG bits = 0;
  NTSTATUS status = CallUsbStack(pdx, IOCTL_INTERNAL_USB_GET_PORT_STATUS, &bits);
  return NT_SUCCESS(status) ? bits : 0;
}

NTSTATUS ResetPort(PDeviceExtension pdx) {
  return CallUsbStack(pdx, IOCTL_INTERNAL_USB_RESET_PORT, NULL);
}

static NTSTATUS PipeRequest(PDeviceExtension pdx, USHORT function, USBD_PIPE_HANDLE pipe) {
  URB urb;
  RtlZeroMemory(&urb, sizeof urb);
  urb.UrbPipeRequest.Hdr.Length = sizeof(struct _URB_PIPE_REQUEST);
  urb.UrbPipeRequest.Hdr.Function = function;
  urb.UrbPipeRequest.PipeHandle = pipe;
  return SubmitUrbSync(pdx, &urb);
}

NTSTATUS ResetPipe(PDeviceExtension pdx, USBD_PIPE_HANDLE pipe) {
  return PipeRequest(pdx, URB_FUNCTION_RESET_PIPE, pipe);
}

NTSTATUS AbortPipe(PDeviceExtension pdx, USBD_PIPE_HANDLE pipe) {
  return PipeRequest(pdx, URB_FUNCTION_ABORT_PIPE, pipe);
}

static NTSTATUS VendorRequest(PDeviceExtension pdx, const DwlVendorRequest *req) {
  URB urb;
  RtlZeroMemory(&urb, sizeof urb);
  UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_ENDPOINT,
                        sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                        USBD_SHORT_TRANSFER_OK, 0, req->request, req->value, req->index, NULL,
                        NULL, 0, NULL);
  return SubmitUrbSync(pdx, &urb);
}

/* Copies the configuration descriptor into `out` under the lock that
 * guards it against a stop or removal freeing it meanwhile. */
static NTSTATUS CopyConfigDescriptor(PDeviceExtension pdx, PVOID out, ULONG outLength,
                                     ULONG_PTR *information) {
  size_t copied;
  KIRQL irql;
  KeAcquireSpinLock(&pdx->ConfigLock, &irql);
  DwlConfigCopy result = DwlCopyConfigDescriptor((const uint8_t *)pdx->ConfigDescriptor,
                                                 (uint8_t *)out, outLength, &copied);
  KeReleaseSpinLock(&pdx->ConfigLock, irql);
  *information = copied;
  return result == DwlConfigCopied          ? STATUS_SUCCESS
         : result == DwlConfigNotConfigured ? STATUS_DEVICE_DATA_ERROR
                                            : STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
  if (!NT_SUCCESS(status)) return CompleteRequest(Irp, status, 0);

  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG_PTR information = 0;
  DwlVendorRequest vendor;
  if (code == DWL_IOCTL_GET_CONFIG_DESCRIPTOR) {
    status = CopyConfigDescriptor(pdx, Irp->AssociatedIrp.SystemBuffer,
                                  stack->Parameters.DeviceIoControl.OutputBufferLength,
                                  &information);
  } else if (code == DWL_IOCTL_RESET_PORT) {
    status = ResetPort(pdx);
  } else if (code == DWL_IOCTL_NOP) {
    status = STATUS_SUCCESS;
  } else if (DwlVendorRequestFor(code, &vendor)) {
    status = VendorRequest(pdx, &vendor);
  } else {
    status = STATUS_INVALID_DEVICE_REQUEST;
  }
  ReleaseRemoveLock(&pdx->RemoveLock);
  return CompleteRequest(Irp, status, information);
}
