// A user-mode kernel for the driver's tests: the kernel, HAL and USBD
// services that the driver imports, written from their documented rules,
// with a simulated USB bus and the player behind it.
//
// Everything runs on the test's thread. A wait that would block runs what
// the simulated machine has pending (completions of the bus, work items,
// events of the tests) until the event is signalled; a wait without
// time-out that nothing can end is reported as a fault. Time passes as the
// bus moves bytes (a bulk piece completes when its bytes would have crossed
// a full-speed bus) and when nothing else can happen: a wait with a time-out
// times out once nothing can end it before its time is up. Rule breaks (a
// spin lock taken twice, a wait at raised IRQL, an IRP completed twice -
// also from within its own completion - or never, a dispatch routine whose
// return value disagrees with the IRP's pending mark, a pool block overrun
// ...) are collected in Faults(). A waiter that waits again and again while
// nothing moves (each wait ends by its time-out, or on an event that nothing
// set since the wait before) would loop for ever: after 1000 such waits in a
// row the kernel reports a fault and throws Stuck, which ends the test that
// runs.
#pragma once

// The DDK's inline bit-test helpers clash with the compiler's intrinsics
// in C++; they are renamed out of the way (the tests do not use them).
#include <intrin.h>
#define InterlockedBitTestAndSet DdkInterlockedBitTestAndSet
#define InterlockedBitTestAndReset DdkInterlockedBitTestAndReset
extern "C" {
#include <ntddk.h>
#include <usb.h>
#include <usbdlib.h>
#include <usbioctl.h>
}
#undef InterlockedBitTestAndSet
#undef InterlockedBitTestAndReset

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace kt {

// Thrown out of a wait that would never get anywhere (see above).
struct Stuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the simulated bus does with one bulk piece. Full: an OUT piece moves
// all its bytes; an IN piece takes what the player's next reply holds, up to
// its length, and waits while the player has nothing to send. Short: the
// piece ends after `bytes` bytes (an IN piece: the player ends it with a
// short packet; 0 is a zero-length packet). Fail: the piece fails with
// `status`. Hold: the piece stays in the bus until ReleaseHeld.
struct Piece {
  enum Kind { Full, Short, Fail, Hold } kind = Full;
  ULONG bytes = 0;                        // Short: bytes moved
  NTSTATUS status = STATUS_UNSUCCESSFUL;  // Fail: the IRP's status
  USBD_STATUS usbd = USBD_STATUS_STALL_PID;
};

// One bulk piece as the bus saw it.
struct Transfer {
  bool in;
  ULONG asked;
  ULONG moved;
  NTSTATUS status;
  LONGLONG time;  // when it completed (World::now)
};

// A control transfer as it went over the wire (setup packet and result).
struct Setup {
  uint8_t bmRequestType, bRequest;
  uint16_t wValue, wIndex, wLength;
  NTSTATUS status;
};

struct Player {
  std::vector<uint8_t> device;  // device descriptor as returned
  std::vector<uint8_t> config;  // configuration descriptor as returned
  std::vector<uint8_t> languages = {4, 3, 0x09, 0x04};
  std::map<int, std::vector<uint8_t>> strings;  // index -> descriptor bytes
  NTSTATUS descriptorStatus = STATUS_SUCCESS;
  NTSTATUS selectStatus = STATUS_SUCCESS;
  NTSTATUS vendorStatus = STATUS_SUCCESS;
  NTSTATUS resetPortStatus = STATUS_SUCCESS;
  ULONG portStatus = USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
  std::map<int, NTSTATUS> pnpStatus;  // minor -> status the bus gives
  // Power: status for (device?, minor) pairs, default success.
  NTSTATUS devicePowerStatus = STATUS_SUCCESS;
  NTSTATUS systemPowerStatus = STATUS_SUCCESS;
  NTSTATUS deviceQueryPowerStatus = STATUS_SUCCESS;
  DEVICE_POWER_STATE capsDeviceState[POWER_SYSTEM_MAXIMUM] = {};
  ULONG capsVersion = 1;
  bool asyncControl = false;  // control requests complete later, not at once
  bool asyncPower = false;    // power requests complete later, at DISPATCH_LEVEL
  // The next aborts of a pipe find its transfer not yet there: it reaches
  // the bus just after each of them.
  int abortsMissed = 0;
};

// The player the tests use unless they say otherwise: the device
// descriptor, one configuration with one interface and the two bulk
// endpoints 0x02 and 0x83 of 64 bytes, strings 1 to 3.
Player StandardPlayer();
std::vector<uint8_t> StringDescriptor(const std::u16string &text);

// A request sent by the tests as the I/O manager would.
struct Request {
  PIRP irp = nullptr;
  NTSTATUS returned = STATUS_PENDING;  // what the dispatch routine returned
  bool done = false;
  NTSTATUS status = 0;
  ULONG_PTR information = 0;
  bool pendingReturned = false;
  std::vector<uint8_t> buffer;
  PMDL mdl = nullptr;
  bool waitedForItsTurn = false;  // a power IRP the power manager held back
};

class World {
public:
  // --- the machine
  void Reset();
  bool oldPlatform = false;  // driver model 1.00 only
  bool noWdm = false;        // not even 1.00
  KIRQL irql = PASSIVE_LEVEL;
  std::vector<std::string> faults;
  bool echoFaults = true;  // each fault also goes to the standard error
  std::vector<std::string> debugLines;
  std::vector<std::string> log;  // what the bus saw, in order
  void Fault(const std::string &what);

  // --- pool and fault injection
  // Fails the allocation numbered `n` (0 = the next one); -1: none.
  void FailAllocation(long n) { failAt = n; }
  long allocations = 0;  // fault-injectable allocations since Reset
  bool injected = false; // an allocation was failed
  long failAt = -1;
  bool TakeAllocation();  // false: this one fails
  size_t LiveBlocks() const;
  std::vector<std::string> LiveBlockNames() const;

  // --- pending work and time
  LONGLONG now = 0;  // the machine's time, in 100 ns units since Reset
  // Runs one pending item that is due by `deadline` (the clock moves on to
  // the item's time); false when there is none.
  bool Step(LONGLONG deadline = MAXLONGLONG);
  void Run();    // runs until nothing is pending
  size_t PendingHeld() const { return held.size(); }
  // Something that happens later, at passive level, for instance while a
  // driver waits: the caller cancels a request, the player is pulled out.
  void Later(const std::string &name, std::function<void()> run);
  long timeouts = 0;  // waits that ended by their time-out
  // IRPs made since Reset and never completed, by major function.
  std::vector<std::string> UncompletedIrps() const;
  // IRPs made since Reset that something wrote past their last stack
  // location (a driver that used a stack location after the completion).
  std::vector<std::string> IrpsWrittenPastTheirEnd() const;

  // --- the driver and its devices
  PDRIVER_OBJECT LoadDriver(NTSTATUS *status = nullptr);
  PDEVICE_OBJECT Plug(const Player &player);  // the PDO
  NTSTATUS AddDevice(PDEVICE_OBJECT pdo);
  PDEVICE_OBJECT Fdo(PDEVICE_OBJECT pdo) const { return pdo->AttachedDevice; }
  std::u16string DeviceName(PDEVICE_OBJECT dev) const;
  bool Exists(PDEVICE_OBJECT dev) const;
  // Device objects deleted since Reset, in order; their memory stays until
  // Reset, so that what a driver left in them can be looked at.
  std::vector<PDEVICE_OBJECT> deleted;
  int InterfaceState(PDEVICE_OBJECT pdo) const;  // -1 none, 0 off, 1 on
  std::u16string InterfaceLink(PDEVICE_OBJECT pdo) const;
  void Unplug(PDEVICE_OBJECT pdo);  // frees the PDO (after removal)
  bool attachFails = false;
  NTSTATUS registerStatus = STATUS_SUCCESS;
  NTSTATUS poRequestStatus = STATUS_SUCCESS;

  // --- requests
  NTSTATUS Pnp(PDEVICE_OBJECT fdo, UCHAR minor, PDEVICE_CAPABILITIES caps = nullptr);
  Request *Read(PDEVICE_OBJECT fdo, ULONG length, bool withMdl = true);
  Request *Write(PDEVICE_OBJECT fdo, const std::vector<uint8_t> &data, bool withMdl = true);
  // A control request: its system buffer (Request::buffer) holds
  // max(inLength, outLength) bytes, as the I/O manager makes it for a
  // buffered code, all 0xEE.
  Request *Ioctl(PDEVICE_OBJECT fdo, ULONG code, ULONG outLength, ULONG inLength = 0);
  Request *Power(PDEVICE_OBJECT fdo, UCHAR minor, POWER_STATE_TYPE type, ULONG state);
  Request *Simple(PDEVICE_OBJECT fdo, UCHAR major, UCHAR minor = 0);
  Request *Custom(PDEVICE_OBJECT fdo, const std::function<void(PIRP, PIO_STACK_LOCATION)> &fill);
  BOOLEAN Cancel(Request *r);
  // IoCancelIrp as another processor runs it, cut after it has taken the
  // request's cancel routine and before it calls it: the call comes back
  // (empty when there was no routine to take). A routine whose request the
  // driver completed meanwhile would touch an IRP that may be gone: the
  // call reports that as a fault instead.
  std::function<void()> CancelTaken(Request *r);
  bool cancelNext = false;  // the next request is sent already cancelled
  void Free(Request *r);  // frees a completed request
  std::vector<Request *> requests;

  // --- the bus side
  struct Bus;
  Bus *BusOf(PDEVICE_OBJECT pdo) const;
  std::vector<uint8_t> &OutData(PDEVICE_OBJECT pdo);
  // The player sends one reply: it completes the IN transfer that waits for
  // it (or the next one), as the bus would after the player's short packet.
  void PlayerSends(PDEVICE_OBJECT pdo, const std::vector<uint8_t> &reply);
  size_t WaitingIn(PDEVICE_OBJECT pdo);  // IN transfers waiting for a reply
  // The player is pulled out: its transfers in flight fail, later requests
  // fail, its port is no longer connected.
  void PullOut(PDEVICE_OBJECT pdo);
  std::deque<Piece> &Script(PDEVICE_OBJECT pdo);
  std::vector<Transfer> &Transfers(PDEVICE_OBJECT pdo);  // as they completed
  // The bulk pieces as they reached the bus, answered or not (moved 0,
  // status STATUS_PENDING, the time they came).
  std::vector<Transfer> &Sent(PDEVICE_OBJECT pdo);
  std::vector<Setup> &Setups(PDEVICE_OBJECT pdo);
  Player &PlayerOf(PDEVICE_OBJECT pdo);
  ULONG MaxTransferSet(PDEVICE_OBJECT pdo);  // smallest set at selection
  // Writes the control transfers the bus saw as a USB capture (pcap, Linux
  // usbmon link type), one submission per setup packet.
  bool WriteCapture(PDEVICE_OBJECT pdo, const char *path);
  bool Configured(PDEVICE_OBJECT pdo);
  void ReleaseHeld();  // serves the held bulk pieces as scripted Full

  // internals used by the kernel functions
  struct Item {
    std::function<void()> run;
    bool atDispatch;
    std::string name;
    LONGLONG due = 0;  // not before this time
  };
  std::deque<Item> pending;
  std::vector<PIRP> held;
  std::vector<Bus *> buses;
  std::vector<PDRIVER_OBJECT> drivers;
  std::map<PDEVICE_OBJECT, int> refs;
  std::map<PDEVICE_OBJECT, bool> deletePending;
  std::map<PDEVICE_OBJECT, std::u16string> names;
  struct Iface { PDEVICE_OBJECT pdo; std::u16string link; int state; };
  std::vector<Iface> interfaces;
  // Work items queued, in order: "system critical", "I/O delayed" ...
  std::vector<std::string> workItems;
  // A platform after driver model 1.00 whose kernel the driver cannot find
  // the I/O manager's work items in.
  bool ioWorkItemsMissing = false;
  bool OffersIoWorkItems() const;
  uintptr_t stackDeepest = 0;  // lowest stack address seen taking a spin lock
  std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> reportedPower;  // by PoSetPowerState
};

World &W();
void DeleteBus(World::Bus *bus);
// The driver's record in the kernel's list of loaded images, for its driver
// object's DriverSection. The old platform keeps no such list: there it is
// memory that the driver must not read (UnreadablePageRead tells).
PVOID DriverLoaderRecord();
void *UnreadablePage();
bool UnreadablePageRead();

// Blocks and IRPs of the tests' own (the I/O manager's side).
PIRP TestIrp(CCHAR stackSize, Request *r);
void FreeTestIrp(PIRP irp);
void *TestBlock(size_t bytes, const char *what);
void FreeTestBlock(void *p);

}  // namespace kt
