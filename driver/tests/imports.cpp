// The import table of the driver's test build: the driver calls the
// kernel's services through __imp_ pointers, as it would call a DLL's.
#include "testkernel.h"

// Declared with C linkage and the NTAPI convention so that KT_IMPORT below can take their
// addresses, and so that the pointers hold functions of the type the driver calls.
extern "C" KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock);
extern "C" VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL irql);

// Defines a C-linkage pointer named __imp_ plus the function name, holding that function's
// address. The driver's calls through that symbol then land in the test kernel's function.
#define KT_IMPORT(fn)                 \
  extern "C" {                        \
  extern void *__imp_##fn;            \
  void *__imp_##fn = (void *)(&fn);   \
  }

// Each name listed needs a function declared before this point, or the address taken in the macro
// does not compile.
KT_IMPORT(ExAllocatePoolWithTag)
KT_IMPORT(ExFreePool)
KT_IMPORT(ExQueueWorkItem)
KT_IMPORT(IoAllocateMdl)
KT_IMPORT(IoAttachDeviceToDeviceStack)
KT_IMPORT(IoBuildDeviceIoControlRequest)
KT_IMPORT(IoBuildPartialMdl)
KT_IMPORT(IoCreateDevice)
KT_IMPORT(IoDeleteDevice)
KT_IMPORT(IoDetachDevice)
KT_IMPORT(IoFreeMdl)
KT_IMPORT(IoIsWdmVersionAvailable)
KT_IMPORT(IoRegisterDeviceInterface)
KT_IMPORT(IoReleaseCancelSpinLock)
KT_IMPORT(IoSetDeviceInterfaceState)
KT_IMPORT(IofCallDriver)
KT_IMPORT(IofCompleteRequest)
KT_IMPORT(KeAcquireSpinLockRaiseToDpc)
KT_IMPORT(KeClearEvent)
KT_IMPORT(KeInitializeEvent)
KT_IMPORT(KeReleaseSpinLock)
KT_IMPORT(KeSetEvent)
KT_IMPORT(KeWaitForSingleObject)
KT_IMPORT(MmMapLockedPages)
KT_IMPORT(MmUnmapLockedPages)
KT_IMPORT(ObfDereferenceObject)
KT_IMPORT(ObfReferenceObject)
KT_IMPORT(PoCallDriver)
KT_IMPORT(PoRequestPowerIrp)
KT_IMPORT(PoSetPowerState)
KT_IMPORT(PoStartNextPowerIrp)
KT_IMPORT(RtlFreeUnicodeString)
KT_IMPORT(USBD_CreateConfigurationRequestEx)
KT_IMPORT(USBD_ParseConfigurationDescriptorEx)
KT_IMPORT(USBD_ParseDescriptors)
