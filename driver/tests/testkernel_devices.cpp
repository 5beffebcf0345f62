// Device objects of the test kernel: their references, deletion and
// attachment, and the device interfaces registered for them.
#include "testkernel_internal.h"

#include <cstdio>
#include <cstring>

using kt::W;

// ----------------------------------------------------------- device objects

extern "C" LONG_PTR FASTCALL ObfReferenceObject(PVOID object) {
  // Each device's count lives in W().refs; an object never seen before starts at 0 there, so its
  // first reference returns 1.
  return ++W().refs[static_cast<PDEVICE_OBJECT>(object)];
}

// Drops every record the kernel keeps for the device; from here on it no longer appears in names,
// so the attachment check in IoDeleteDevice no longer sees it.
static void DeleteNow(PDEVICE_OBJECT dev) {
  W().names.erase(dev);
  W().refs.erase(dev);
  W().deletePending.erase(dev);
  // Kept until Reset: a driver that still uses it is reported, not let
  // loose on freed memory.
  kt::PoolFree(dev, "IoDeleteDevice", true);
}

extern "C" LONG_PTR FASTCALL ObfDereferenceObject(PVOID object) {
  auto *dev = static_cast<PDEVICE_OBJECT>(object);
  // A reference into the map, so the decrement below writes the count back.
  int &n = W().refs[dev];
  if (n <= 0) {
    W().Fault("object dereferenced more often than referenced");
    return 0;
  }
  if (--n == 0) {
    // gSystemWorkers counts system work item routines still running; the fault applies only where
    // I/O work items are offered as the other choice.
    if (kt::gSystemWorkers > 0 && W().OffersIoWorkItems())
      W().Fault("a system work item dropped the last reference on a device object and returns "
                "into the driver, which may be unloaded by then (an I/O work item keeps the "
                "device object until its routine has returned)");
    // deletePending is set only by an IoDeleteDevice that found references left, so the delete it
    // deferred happens at this last dereference.
    if (W().deletePending[dev]) DeleteNow(dev);
  }
  return n;
}

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize,
                                         PUNICODE_STRING name, DEVICE_TYPE type,
                                         ULONG characteristics, BOOLEAN exclusive,
                                         PDEVICE_OBJECT *out) {
  std::u16string n;
  // UNICODE_STRING lengths are in bytes, so halving gives UTF-16 units; a device without a name
  // gets an empty string, and empty names never collide below.
  if (name) n.assign(reinterpret_cast<const char16_t *>(name->Buffer), name->Length / 2);
  for (auto &kv : W().names)
    if (kv.second == n && !n.empty()) return STATUS_OBJECT_NAME_COLLISION;
  if (type != FILE_DEVICE_UNKNOWN || characteristics != FILE_DEVICE_SECURE_OPEN || exclusive)
    W().Fault("device object of an unexpected kind");
  // The name and kind checks come first, so a collision returns without using up a
  // fault-injectable allocation number.
  if (!W().TakeAllocation()) return STATUS_INSUFFICIENT_RESOURCES;
  size_t bytes = sizeof(DEVICE_OBJECT) + extensionSize;
  auto *dev = static_cast<PDEVICE_OBJECT>(kt::PoolAlloc(bytes, 0, "device object"));
  std::memset(dev, 0, bytes);
  dev->Type = IO_TYPE_DEVICE;
  dev->Size = (USHORT)bytes;
  dev->DriverObject = driver;
  // The extension starts right after the DEVICE_OBJECT, inside the same block of
  // sizeof(DEVICE_OBJECT) + extensionSize bytes.
  dev->DeviceExtension = dev + 1;
  dev->DeviceType = type;
  dev->Characteristics = characteristics;
  // One location until the device is attached; IoAttachDeviceToDeviceStack then sets it to one
  // more than the device below.
  dev->StackSize = 1;
  dev->Flags = DO_DEVICE_INITIALIZING;
  W().names[dev] = n;
  W().refs[dev] = 0;
  *out = dev;
  return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT dev) {
  if (!W().Exists(dev)) {
    W().Fault("IoDeleteDevice of an unknown device");
    return;
  }
  if (W().deletePending[dev]) W().Fault("device deleted twice");
  if (kt::HoldsAnIrp(dev))
    W().Fault("device deleted while it holds an IRP: a holder of its remove lock outlived the removal");
  // names holds every device not yet deleted, so any of them whose AttachedDevice is dev still
  // sits on top of it.
  for (auto &kv : W().names)
    if (kv.first->AttachedDevice == dev) W().Fault("device deleted while still attached");
  W().deleted.push_back(dev);
  // With references left, the memory and records stay until ObfDereferenceObject brings the count
  // to zero.
  if (W().refs[dev] > 0)
    W().deletePending[dev] = true;
  else
    DeleteNow(dev);
}

extern "C" PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source,
                                                            PDEVICE_OBJECT target) {
  if (W().attachFails) return nullptr;
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice) top = top->AttachedDevice;
  top->AttachedDevice = source;
  source->StackSize = top->StackSize + 1;
  return top;
}

extern "C" VOID NTAPI IoDetachDevice(PDEVICE_OBJECT target) {
  if (target->AttachedDevice == nullptr) W().Fault("IoDetachDevice of a device with nothing attached");
  else if (kt::HoldsAnIrp(target->AttachedDevice))
    W().Fault("device detached while it holds an IRP: a holder of its remove lock outlived the removal");
  // The link is cleared even after a fault was reported.
  target->AttachedDevice = nullptr;
}

extern "C" BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
  if (W().noWdm) return FALSE;
  // Any major above 1 is refused and 0 is accepted; within 1, the old platform has only 1.00.
  if (major != 1) return major < 1;
  return W().oldPlatform ? minor == 0 : minor <= 0x30;
}

// -------------------------------------------------------- device interfaces

extern "C" NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, CONST GUID *guid,
                                                    PUNICODE_STRING reference,
                                                    PUNICODE_STRING link) {
  if (reference != nullptr) W().Fault("interface registered with a reference string");
  if (!NT_SUCCESS(W().registerStatus)) return W().registerStatus;
  char text[128];
  std::snprintf(text, sizeof text,
                "\\??\\USB#VID_0000&PID_0000#%p#{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                (void *)pdo, (unsigned long)guid->Data1, guid->Data2, guid->Data3, guid->Data4[0],
                guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5],
                guid->Data4[6], guid->Data4[7]);
  // The ASCII text is widened one character at a time; the PDO's address in it gives each PDO its
  // own link.
  std::u16string u(text, text + std::strlen(text));
  if (!W().TakeAllocation()) return STATUS_INSUFFICIENT_RESOURCES;
  // The terminator is copied too: a 100-character name gives Length 200 and MaximumLength 202.
  auto *buffer = static_cast<WCHAR *>(kt::PoolAlloc((u.size() + 1) * 2, 0, "interface name"));
  std::memcpy(buffer, u.c_str(), (u.size() + 1) * 2);
  link->Buffer = buffer;
  link->Length = (USHORT)(u.size() * 2);
  link->MaximumLength = (USHORT)(u.size() * 2 + 2);
  bool found = false;
  // Registering again for the same PDO replaces its link and keeps its state; a new entry starts
  // disabled.
  for (auto &i : W().interfaces)
    if (i.pdo == pdo) found = true, i.link = u;
  if (!found) W().interfaces.push_back({pdo, u, 0});
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
  if (link == nullptr || link->Buffer == nullptr) {
    W().Fault("interface state set without a name");
    return STATUS_INVALID_PARAMETER;
  }
  std::u16string u(reinterpret_cast<const char16_t *>(link->Buffer), link->Length / 2);
  for (auto &i : W().interfaces) {
    if (i.link == u) {
      i.state = enable ? 1 : 0;
      return STATUS_SUCCESS;
    }
  }
  // An unknown name is returned as an error, not reported as a fault.
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING s) {
  if (s->Buffer) kt::PoolFree(s->Buffer, "RtlFreeUnicodeString");
  // Clearing the fields means a second call finds no buffer and frees nothing.
  s->Buffer = nullptr;
  s->Length = s->MaximumLength = 0;
}
