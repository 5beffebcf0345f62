/* Dwellin: the driver's work items.
 *
 * A routine run on a system worker thread must not return into the driver
 * once nothing keeps the driver loaded: the removal may delete the last
 * device object the moment the routine has released what it held, and the
 * driver may then be unloaded before the routine's own return. The I/O
 * manager's work items (IoAllocateWorkItem, IoQueueWorkItem, from Windows
 * 2000 on) hold the device object until the routine has returned into the
 * I/O manager. Windows 98 and Me have only the system's work items
 * (ExQueueWorkItem), which the driver keeps for them: it holds a reference
 * on the device object itself and drops it as the worker's last act.
 *
 * The 32-bit image must load on Windows 98 and Me, whose loaders refuse a
 * driver that imports a routine they lack: it finds the I/O manager's work
 * item routines at start, in the kernel's export table, on the platforms
 * that have them. Every 64-bit Windows has them: that image imports them. */
#include "dwellin.h"

typedef PIO_WORKITEM (NTAPI *ALLOCATE_WORK_ITEM)(PDEVICE_OBJECT DeviceObject);
typedef VOID (NTAPI *QUEUE_WORK_ITEM)(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE Routine,
                                      WORK_QUEUE_TYPE QueueType, PVOID Context);
typedef VOID (NTAPI *FREE_WORK_ITEM)(PIO_WORKITEM IoWorkItem);

/* The I/O manager's work item routines, or nulls where the driver uses the
 * system's work items. */
static struct {
  ALLOCATE_WORK_ITEM Allocate;
  QUEUE_WORK_ITEM Queue;
  FREE_WORK_ITEM Free;
} IoWorkItems;

#ifdef DWELLIN_RUNS_ON_WDM_1_00

/* The first fields of the kernel's record of a loaded image, as every
 * Windows from 2000 on lays them out for both architectures. The records
 * form the kernel's list of loaded images; the driver object's
 * DriverSection is the driver's own record, and the kernel's comes first,
 * right after the list's head. */
typedef struct LoadedImage {
  LIST_ENTRY InLoadOrderLinks;
  PVOID ExceptionTable;
  ULONG ExceptionTableSize;
  PVOID GpValue;
  PVOID NonPagedDebugInfo;
  PVOID DllBase;
  PVOID EntryPoint;
  ULONG SizeOfImage;
} LoadedImage;

static BOOLEAN ImageHolds(const LoadedImage *image, const VOID *address) {
  ULONG_PTR base = (ULONG_PTR)image->DllBase;
  return base != 0 && (ULONG_PTR)address >= base && (ULONG_PTR)address - base < image->SizeOfImage;
}

/* The kernel's record: the one that holds a routine the driver imports
 * from it. The list's head lies in the kernel's data and is no record; it
 * is told apart by the record that follows it, the kernel's, whose
 * predecessor (the head) lies inside the kernel's image. */
static const LoadedImage *FindKernelImage(PDRIVER_OBJECT DriverObject) {
  const VOID *kernelRoutine = (const VOID *)IoIsWdmVersionAvailable;
  const LoadedImage *own = (const LoadedImage *)DriverObject->DriverSection;
  if (own == NULL) return NULL;
  const LIST_ENTRY *link = own->InLoadOrderLinks.Flink;
  for (int steps = 0; link != NULL && link != &own->InLoadOrderLinks && steps < 4096; ++steps) {
    const LoadedImage *image = CONTAINING_RECORD(link, LoadedImage, InLoadOrderLinks);
    if (ImageHolds(image, kernelRoutine) && ImageHolds(image, image->InLoadOrderLinks.Blink))
      return image;
    link = link->Flink;
  }
  return NULL;
}

static PVOID KernelRoutine(const LoadedImage *kernel, const char *name) {
  uint32_t rva = DwlFindExport((const uint8_t *)kernel->DllBase, kernel->SizeOfImage, name);
  return rva != 0 ? (PUCHAR)kernel->DllBase + rva : NULL;
}

VOID FindWorkItemRoutines(PDRIVER_OBJECT DriverObject) {
  RtlZeroMemory(&IoWorkItems, sizeof IoWorkItems);
  if (OldWdmPlatform) return;
  const LoadedImage *kernel = FindKernelImage(DriverObject);
  if (kernel == NULL) return;
  ALLOCATE_WORK_ITEM allocate = (ALLOCATE_WORK_ITEM)KernelRoutine(kernel, "IoAllocateWorkItem");
  QUEUE_WORK_ITEM queue = (QUEUE_WORK_ITEM)KernelRoutine(kernel, "IoQueueWorkItem");
  FREE_WORK_ITEM release = (FREE_WORK_ITEM)KernelRoutine(kernel, "IoFreeWorkItem");
  if (allocate == NULL || queue == NULL || release == NULL) return;
  IoWorkItems.Allocate = allocate;
  IoWorkItems.Queue = queue;
  IoWorkItems.Free = release;
}

#else

/* The 64-bit image: every platform it runs on is past driver model 1.00. */
VOID FindWorkItemRoutines(PDRIVER_OBJECT DriverObject) {
  UNREFERENCED_PARAMETER(DriverObject);
  IoWorkItems.Allocate = IoAllocateWorkItem;
  IoWorkItems.Queue = IoQueueWorkItem;
  IoWorkItems.Free = IoFreeWorkItem;
}

#endif

/* A work item of the driver: the system's or the I/O manager's record, the
 * device it works for, the routine and its context. */
typedef struct DwlWorkItem {
  WORK_QUEUE_ITEM Item;
  PIO_WORKITEM IoItem;
  PDEVICE_OBJECT DeviceObject;
  VOID (*Routine)(PDEVICE_OBJECT, PVOID);
  PVOID Context;
} DwlWorkItem;

/* The I/O manager holds the device object until this has returned. */
static VOID NTAPI IoWorkItemWorker(PDEVICE_OBJECT dev, PVOID parameter) {
  DwlWorkItem *item = (DwlWorkItem *)parameter;
  VOID (*routine)(PDEVICE_OBJECT, PVOID) = item->Routine;
  PVOID context = item->Context;
  IoWorkItems.Free(item->IoItem);
  FreePool(item);
  routine(dev, context);
}

/* The worker holds a reference on the device object while the routine
 * runs and drops it as its last act; it then returns into the driver, the
 * risk that the I/O manager's work items take away. */
static VOID NTAPI SystemWorkItemWorker(PVOID parameter) {
  DwlWorkItem *item = (DwlWorkItem *)parameter;
  PDEVICE_OBJECT dev = item->DeviceObject;
  VOID (*routine)(PDEVICE_OBJECT, PVOID) = item->Routine;
  PVOID context = item->Context;
  FreePool(item);
  routine(dev, context);
  ObDereferenceObject(dev);
}

NTSTATUS RunWorkItem(PDEVICE_OBJECT DeviceObject, VOID (*routine)(PDEVICE_OBJECT, PVOID),
                     PVOID context, WORK_QUEUE_TYPE queueType) {
  DwlWorkItem *item = (DwlWorkItem *)AllocatePool(NonPagedPool, sizeof *item);
  if (item == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  item->DeviceObject = DeviceObject;
  item->Routine = routine;
  item->Context = context;
  if (IoWorkItems.Queue != NULL) {
    item->IoItem = IoWorkItems.Allocate(DeviceObject);
    if (item->IoItem == NULL) {
      FreePool(item);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoWorkItems.Queue(item->IoItem, IoWorkItemWorker, queueType, item);
    return STATUS_SUCCESS;
  }
  ObReferenceObject(DeviceObject);
  ExInitializeWorkItem(&item->Item, SystemWorkItemWorker, item);
  ExQueueWorkItem(&item->Item, queueType);
  return STATUS_SUCCESS;
}
