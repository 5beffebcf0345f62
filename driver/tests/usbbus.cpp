// The simulated USB bus with the player behind it, USBD's parsing
// services, and the I/O manager's side of the tests' requests.
#include "testkernel_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kt {

// The bus side of one player. A bulk transfer stays in the bus until it
// completes: at once for OUT, when the player sends for IN. An IN transfer
// for which the player has nothing waits (as on a real bus, where the
// player answers the host's IN tokens with NAK) until a reply comes, it is
// cancelled, the pipes are closed by a deconfiguration, or the player goes.
struct World::Bus {
  // The descriptors, statuses and flags this bus answers with; tests change them through PlayerOf,
  // and the bus reads them afresh on each request.
  Player player;
  // Plug fills this table with the Bus* dispatch routines and points the pdo at it, so
  // IofCallDriver on the pdo reaches them.
  DRIVER_OBJECT driver = {};
  // This device object's DeviceExtension is this Bus, which BusFromDevice relies on; DeleteBus
  // deletes it together with the Bus.
  PDEVICE_OBJECT pdo = nullptr;
  // Every byte moved by a completed OUT transfer, appended in completion order; tests read it
  // through OutData.
  std::vector<uint8_t> out;
  // What the player has to send, one entry per reply. A reply ends with a
  // short (or zero-length) packet, so one IN transfer never takes bytes of
  // two replies.
  std::deque<std::vector<uint8_t>> replies;
  // One Piece per bulk transfer, taken from the front in submission order; once it is empty, each
  // transfer gets a default-constructed Piece.
  std::deque<Piece> script;
  // Completed transfers, logged by LogTransfer with the bytes asked for, the bytes moved, the
  // status and the time of completion.
  std::vector<Transfer> transfers;
  // One entry per submission, written before any check with nothing moved and STATUS_PENDING, so
  // even refused transfers appear here.
  std::vector<Transfer> sent;
  // Control requests as setup packets; WriteCapture writes them to a capture file.
  std::vector<Setup> setups;
  // Only the addresses of these counters are used, as the IN and OUT pipe handles and the
  // configuration handle.
  int outToken = 0, inToken = 0, configToken = 0;
  // Set by a successful selection and cleared by a deconfiguration or PullOut; a bulk transfer
  // while it is false goes to W().Fault.
  bool configured = false;
  bool gone = false;  // pulled out: every request fails
  // The smallest MaximumTransferSize over the selected pipes; zero until the first selection, and
  // ~0u after a selection with no pipes.
  ULONG maxTransfer = 0;
  std::vector<PIRP> bulk;  // bulk transfers in the bus, not yet completed
  // Keeps the Piece the transfer was served with, so RunPiece applies the same piece once a reply
  // comes.
  struct Waiting {
    PIRP irp;
    Piece piece;
  };
  std::deque<Waiting> waitingIn;  // IN transfers waiting for a reply
};

namespace {

// Plug stores the Bus in the pdo's DeviceExtension, so any device object built by Plug maps back
// to its Bus here.
World::Bus *BusFromDevice(PDEVICE_OBJECT pdo) {
  return static_cast<World::Bus *>(pdo->DeviceExtension);
}

// Returns the status it completed with, so a dispatch routine can return the same value; Send
// checks that the two agree.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Completes now, or (asynchronous bus) later from the pending work at
// DISPATCH_LEVEL, returning STATUS_PENDING.
NTSTATUS Finish(World::Bus *bus, PIRP irp, NTSTATUS status) {
  // Synchronous buses complete in the caller; otherwise the IRP is marked pending before the work
  // is queued, because Free reports an IRP returned pending that was never marked.
  if (!bus->player.asyncControl) return Complete(irp, status);
  IoMarkIrpPending(irp);
  // The lambda captures the IRP and status by value; the completion runs only when the world runs
  // its pending work.
  W().pending.push_back({[irp, status] { Complete(irp, status); }, true, "control completion"});
  return STATUS_PENDING;
}

// Declared ahead because SelectConfiguration ends transfers with it; a null pipe means transfers
// on any pipe.
void FailInFlight(World::Bus *bus, NTSTATUS status, USBD_STATUS usbd,
                  USBD_PIPE_HANDLE pipe = nullptr);

// The endpoint descriptors that follow the interface `number`/`alt`.
std::vector<const uint8_t *> EndpointsOf(const std::vector<uint8_t> &cfg, int number, int alt) {
  // Collects pointers into cfg; they stay valid only while cfg is neither changed nor freed.
  std::vector<const uint8_t *> eps;
  bool inside = false;
  // Walks by each bLength; the walk stops at fewer than 2 remaining bytes or a bLength below 2,
  // since a bLength of 0 would never advance.
  for (size_t at = 0; at + 2 <= cfg.size() && cfg[at] >= 2; at += cfg[at]) {
    // Each interface descriptor sets or clears `inside`, so only endpoints between the matching
    // interface and the next interface are kept; the size checks cover the bytes read later.
    if (cfg[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && at + 4 <= cfg.size())
      inside = cfg[at + 2] == number && cfg[at + 3] == alt;
    else if (inside && cfg[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && at + 7 <= cfg.size())
      eps.push_back(&cfg[at]);
  }
  // For StandardPlayer and interface 0/0 this gives the descriptors at offsets 18 (address 0x02)
  // and 25 (address 0x83), in that order.
  return eps;
}

void LogSetup(World::Bus *bus, uint8_t type, uint8_t req, uint16_t value, uint16_t index,
              uint16_t length, NTSTATUS status) {
  bus->setups.push_back({type, req, value, index, length, status});
}

// Serves GET_DESCRIPTOR from the player's byte vectors, cut to the length the caller asked for.
NTSTATUS GetDescriptor(World::Bus *bus, PIRP irp, PURB urb) {
  auto &r = urb->UrbControlDescriptorRequest;
  if (urb->UrbHeader.Length != sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST))
    W().Fault("descriptor request of the wrong length");
  const std::vector<uint8_t> *src = nullptr;
  static const std::vector<uint8_t> none;
  // Any other descriptor type leaves src null and the request fails.
  switch (r.DescriptorType) {
  case USB_DEVICE_DESCRIPTOR_TYPE: src = &bus->player.device; break;
  case USB_CONFIGURATION_DESCRIPTOR_TYPE: src = &bus->player.config; break;
  case USB_STRING_DESCRIPTOR_TYPE:
    // String index 0 gives the language list rather than a string.
    if (r.Index == 0) {
      src = &bus->player.languages;
    } else {
      auto it = bus->player.strings.find(r.Index);
      src = it == bus->player.strings.end() ? nullptr : &it->second;
    }
    break;
  }
  // The player's descriptorStatus can fail even a descriptor that exists, to test the driver's
  // error path.
  NTSTATUS status = bus->player.descriptorStatus;
  if (src == nullptr) status = STATUS_UNSUCCESSFUL;
  W().log.push_back("GET_DESCRIPTOR " + std::to_string(r.DescriptorType) + " " +
                    std::to_string(r.Index));
  // Logged as the standard GET_DESCRIPTOR setup: 0x80 device-to-host, request 6, type in the high
  // byte of wValue, index in the low; string 2 gives wValue 0x0302.
  LogSetup(bus, 0x80, 6, (uint16_t)(r.DescriptorType << 8 | r.Index), r.LanguageId,
           (uint16_t)r.TransferBufferLength, status);
  // A failed request stalls and reports no bytes moved.
  if (!NT_SUCCESS(status)) {
    urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
    r.TransferBufferLength = 0;
    return Finish(bus, irp, status);
  }
  // Copies no more than was asked: a 9-byte request for the 32-byte StandardPlayer configuration
  // gets its first 9 bytes and a length of 9.
  size_t n = std::min<size_t>(r.TransferBufferLength, src->size());
  std::memcpy(r.TransferBuffer, src->data(), n);
  r.TransferBufferLength = (ULONG)n;
  urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
  return Finish(bus, irp, STATUS_SUCCESS);
}

NTSTATUS SelectConfiguration(World::Bus *bus, PIRP irp, PURB urb) {
  auto &s = urb->UrbSelectConfiguration;
  // A null descriptor means deconfigure, logged as SET_CONFIGURATION (request 9) with value 0.
  if (s.ConfigurationDescriptor == nullptr) {
    if (urb->UrbHeader.Length != sizeof(struct _URB_SELECT_CONFIGURATION))
      W().Fault("deconfiguration of the wrong length");
    W().log.push_back("DESELECT");
    LogSetup(bus, 0x00, 9, 0, 0, 0, STATUS_SUCCESS);
    bus->configured = false;
    // A real port driver closes a pipe by waiting until its transfers are
    // gone, for as long as the player sends nothing; here they are ended,
    // so that the test goes on.
    if (!bus->bulk.empty()) W().Fault("deconfiguration with transfers in flight");
    // Any transfers still in the bus complete here as cancelled, after being reported above.
    FailInFlight(bus, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    return Finish(bus, irp, STATUS_SUCCESS);
  }
  // selectStatus lets a test fail the selection before any pipe information is written.
  NTSTATUS status = bus->player.selectStatus;
  const std::vector<uint8_t> &cfg = bus->player.config;
  W().log.push_back("SELECT");
  // Byte 5 of a configuration descriptor is its configuration value, 1 for StandardPlayer; a
  // shorter vector logs 0.
  LogSetup(bus, 0x00, 9, cfg.size() > 5 ? cfg[5] : 0, 0, 0, status);
  if (!NT_SUCCESS(status)) return Finish(bus, irp, status);
  auto *info = &s.Interface;
  auto eps = EndpointsOf(cfg, info->InterfaceNumber, info->AlternateSetting);
  // A mismatch is reported, and the loop below fills only as many pipes as both counts allow.
  if (info->NumberOfPipes != eps.size()) W().Fault("selection with the wrong number of pipes");
  // Starts at the largest ULONG so that min keeps the smallest MaximumTransferSize the driver set
  // in the pipes.
  bus->maxTransfer = ~0u;
  for (ULONG i = 0; i < info->NumberOfPipes && i < eps.size(); ++i) {
    auto &p = info->Pipes[i];
    // Fields from the endpoint descriptor: byte 2 the address, byte 3 the attributes with the type
    // in its low two bits, bytes 4 and 5 the little-endian packet size (64 for StandardPlayer).
    p.EndpointAddress = eps[i][2];
    p.MaximumPacketSize = (USHORT)(eps[i][4] | eps[i][5] << 8);
    p.PipeType = (USBD_PIPE_TYPE)(eps[i][3] & 3);
    // The direction bit alone picks the handle, so every IN endpoint gets the IN handle and every
    // OUT endpoint the OUT handle.
    p.PipeHandle = (eps[i][2] & 0x80) ? (USBD_PIPE_HANDLE)&bus->inToken
                                      : (USBD_PIPE_HANDLE)&bus->outToken;
    bus->maxTransfer = std::min(bus->maxTransfer, p.MaximumTransferSize);
  }
  s.ConfigurationHandle = &bus->configToken;
  bus->configured = true;
  return Finish(bus, irp, STATUS_SUCCESS);
}

// How long `bytes` take on the bus, in 100 ns units: at full speed a frame
// of 1 ms carries at most 19 bulk packets of 64 bytes, 1216 bytes.
LONGLONG BusTime(ULONG bytes) {
  // Multiplies before dividing to keep precision: 64 bytes take 526 units, 4096 bytes 33684.
  return (LONGLONG)bytes * 10000 / 1216;
}

// Stamps the transfer with the world's current time, which is its completion time.
void LogTransfer(World::Bus *bus, bool in, ULONG asked, ULONG moved, NTSTATUS status) {
  bus->transfers.push_back({in, asked, moved, status, W().now});
  W().log.push_back(std::string(in ? "BULK IN " : "BULK OUT ") + std::to_string(asked));
}

// A submitted URB travels in Argument1 of the bus's current stack location.
PURB UrbOf(PIRP irp) {
  return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
}

// Direction is judged by the pipe handle only, not by the URB's transfer flags.
bool IsIn(World::Bus *bus, PIRP irp) {
  return UrbOf(irp)->UrbBulkOrInterruptTransfer.PipeHandle == (USBD_PIPE_HANDLE)&bus->inToken;
}

// Forgets a bulk transfer of the bus.
void Forget(World::Bus *bus, PIRP irp) {
  bus->bulk.erase(std::remove(bus->bulk.begin(), bus->bulk.end(), irp), bus->bulk.end());
  auto &held = W().held;
  held.erase(std::remove(held.begin(), held.end(), irp), held.end());
  auto &w = bus->waitingIn;
  w.erase(std::remove_if(w.begin(), w.end(), [irp](const World::Bus::Waiting &x) { return x.irp == irp; }),
          w.end());
}

// Takes a bulk transfer out of the bus to complete it: false when it is no
// longer there or its cancellation has begun.
bool TakeBack(World::Bus *bus, PIRP irp) {
  // An IRP no longer in the bus was already completed, by a piece, a failure or its cancel
  // routine.
  if (std::find(bus->bulk.begin(), bus->bulk.end(), irp) == bus->bulk.end()) return false;
  // A null previous routine means IoCancelIrp has already taken BusCancel, which now owns the
  // completion, so the caller must leave the IRP alone.
  if (IoSetCancelRoutine(irp, nullptr) == nullptr) return false;
  Forget(bus, irp);
  return true;
}

// Completes a bulk transfer taken back from the bus with a failure.
void FailTransfer(World::Bus *bus, PIRP irp, NTSTATUS status, USBD_STATUS usbd) {
  // Logs the length that was asked for with nothing moved, then reports that nothing moved.
  PURB urb = UrbOf(irp);
  LogTransfer(bus, IsIn(bus, irp), urb->UrbBulkOrInterruptTransfer.TransferBufferLength, 0, status);
  urb->UrbHeader.Status = usbd;
  urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
  Complete(irp, status);
}

// Whether an IN transfer must wait for the player: it has nothing to send,
// and the piece does not end the transfer with a zero-length packet.
bool MustWait(World::Bus *bus, PIRP irp, const Piece &piece) {
  // OUT transfers never wait, nor do failing pieces or IN transfers with a reply already queued.
  if (!IsIn(bus, irp) || !bus->replies.empty() || piece.kind == Piece::Fail) return false;
  // Only a Short piece of zero bytes ends an IN transfer without a reply, as a zero-length packet.
  return !(piece.kind == Piece::Short && piece.bytes == 0);
}

// Moves the bytes of one bulk piece taken back from the bus and completes
// it (at DISPATCH_LEVEL).
void RunPiece(World::Bus *bus, PIRP irp, Piece piece) {
  // The caller must have taken the IRP back first, so nothing else completes it.
  PURB urb = UrbOf(irp);
  auto &t = urb->UrbBulkOrInterruptTransfer;
  bool in = IsIn(bus, irp);
  ULONG asked = t.TransferBufferLength;
  if (piece.kind == Piece::Fail) {
    urb->UrbHeader.Status = piece.usbd;
    t.TransferBufferLength = 0;
    LogTransfer(bus, in, asked, 0, piece.status);
    Complete(irp, piece.status);
    return;
  }
  // A Short piece caps the bytes: Short 10 on a 64-byte transfer moves at most 10; other kinds
  // move up to the asked length.
  ULONG n = piece.kind == Piece::Short ? std::min(piece.bytes, asked) : asked;
  auto *va = static_cast<uint8_t *>(MmGetMdlVirtualAddress(t.TransferBufferMDL));
  if (in) {
    // With no reply queued, an IN transfer ends with zero bytes whatever the piece asked.
    if (bus->replies.empty()) {
      n = 0;  // a zero-length packet
    } else {
      // A reply may be split: a 100-byte reply feeds a 64-byte IN with 64 bytes and leaves 36,
      // which the next IN takes before the reply is popped.
      std::vector<uint8_t> &reply = bus->replies.front();
      n = std::min<ULONG>(n, (ULONG)reply.size());
      std::copy(reply.begin(), reply.begin() + n, va);
      reply.erase(reply.begin(), reply.begin() + n);
      if (reply.empty()) bus->replies.pop_front();
    }
  } else {
    // OUT bytes are read through the MDL's virtual address and appended to the player's received
    // data.
    bus->out.insert(bus->out.end(), va, va + n);
  }
  t.TransferBufferLength = n;
  urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
  // A bulk URB reports its count in TransferBufferLength, so Information stays 0.
  irp->IoStatus.Information = 0;
  LogTransfer(bus, in, asked, n, STATUS_SUCCESS);
  Complete(irp, STATUS_SUCCESS);
}

// Serves a bulk transfer of the bus by its piece, or lets an IN transfer
// wait for the player's next reply. At DISPATCH_LEVEL.
void Serve(World::Bus *bus, PIRP irp, const Piece &piece) {
  // The transfer may have been cancelled or failed while its timed work waited; then there is
  // nothing to serve.
  if (std::find(bus->bulk.begin(), bus->bulk.end(), irp) == bus->bulk.end()) return;
  if (MustWait(bus, irp, piece)) {
    // A waiting IN transfer leaves the held list, so ReleaseHeld does not serve it a second time.
    W().held.erase(std::remove(W().held.begin(), W().held.end(), irp), W().held.end());
    bus->waitingIn.push_back({irp, piece});
    return;
  }
  // If cancellation has begun, the cancel routine completes the IRP instead of the piece.
  if (TakeBack(bus, irp)) RunPiece(bus, irp, piece);
}

// Completes every bulk transfer in the bus (on `pipe`, or on any pipe)
// with a failure, as the bus driver does when a pipe is aborted, the pipes
// are closed or the device has gone. Runs the completions at
// DISPATCH_LEVEL.
void FailInFlight(World::Bus *bus, NTSTATUS status, USBD_STATUS usbd, USBD_PIPE_HANDLE pipe) {
  // Completions run at DISPATCH_LEVEL, as they would from the bus driver; the caller's IRQL is
  // restored afterwards.
  KIRQL saved = W().irql;
  W().irql = DISPATCH_LEVEL;
  // Iterates over a copy because TakeBack erases from bus->bulk during the loop.
  for (PIRP irp : std::vector<PIRP>(bus->bulk)) {
    if (pipe != nullptr && UrbOf(irp)->UrbBulkOrInterruptTransfer.PipeHandle != pipe) continue;
    if (TakeBack(bus, irp)) FailTransfer(bus, irp, status, usbd);
  }
  W().irql = saved;
}

// The cancel spin lock is released first; Forget then takes the IRP off every list so Serve and
// the reply work find nothing to complete.
VOID NTAPI BusCancel(PDEVICE_OBJECT pdo, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  World::Bus *bus = BusFromDevice(pdo);
  Forget(bus, irp);
  FailTransfer(bus, irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
}

// Checks the URB against the form this bus accepts, then keeps the IRP in the bus until its piece
// completes it.
NTSTATUS BulkTransfer(World::Bus *bus, PIRP irp, PURB urb) {
  auto &t = urb->UrbBulkOrInterruptTransfer;
  bool in = t.PipeHandle == (USBD_PIPE_HANDLE)&bus->inToken;
  bool out = t.PipeHandle == (USBD_PIPE_HANDLE)&bus->outToken;
  bus->sent.push_back({in, t.TransferBufferLength, 0, STATUS_PENDING, W().now});
  // Once the player is gone, every transfer fails at once with no further checks, as FailInFlight
  // does for those already in the bus.
  if (bus->gone) {
    LogTransfer(bus, in, t.TransferBufferLength, 0, STATUS_NO_SUCH_DEVICE);
    urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
    t.TransferBufferLength = 0;
    return Complete(irp, STATUS_NO_SUCH_DEVICE);
  }
  // A transfer before a selection, or on a handle this bus never gave out, is refused.
  if (!bus->configured || (!in && !out)) {
    W().Fault("bulk transfer on an unknown pipe");
    return Complete(irp, STATUS_INVALID_PARAMETER);
  }
  if (urb->UrbHeader.Length != sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER))
    W().Fault("bulk transfer of the wrong length");
  if (((t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) != in)
    W().Fault("bulk transfer flags disagree with the pipe");
  // Each transfer must allow short completions, since a reply may end early.
  if (!(t.TransferFlags & USBD_SHORT_TRANSFER_OK)) W().Fault("bulk transfer without short-ok");
  if (t.TransferBuffer != nullptr || t.TransferBufferMDL == nullptr || t.UrbLink != nullptr)
    W().Fault("bulk transfer buffer not an MDL alone");
  else if (t.TransferBufferMDL->ByteCount != t.TransferBufferLength)
    W().Fault("bulk transfer length disagrees with its MDL");
  // A zero-length piece and a piece over the selected pipes' MaximumTransferSize are both
  // reported.
  if (t.TransferBufferLength > bus->maxTransfer || t.TransferBufferLength == 0)
    W().Fault("bulk piece of " + std::to_string(t.TransferBufferLength) + " bytes");
  if (t.TransferBufferMDL && !(t.TransferBufferMDL->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA))
    W().Fault("bulk piece not mapped");
  // With the script empty, the transfer gets a default-constructed Piece.
  Piece piece;
  if (!bus->script.empty()) {
    piece = bus->script.front();
    bus->script.pop_front();
  }
  // The IRP is marked pending before the cancel routine is set, because the routine may complete
  // it once set.
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, BusCancel);
  // If Cancel was set before the routine was installed, IoCancelIrp found no routine to call, so
  // the IRP is taken back and completed as cancelled here; if the routine is already gone,
  // BusCancel completes it.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    Complete(irp, STATUS_CANCELLED);
    return STATUS_PENDING;
  }
  bus->bulk.push_back(irp);
  // A Hold piece keeps the transfer until ReleaseHeld serves it.
  if (piece.kind == Piece::Hold) {
    W().held.push_back(irp);
    return STATUS_PENDING;
  }
  // Completion is scheduled at now plus the bus time of the asked length, so a 4096-byte transfer
  // completes 33684 units later.
  W().pending.push_back({[bus, irp, piece] { Serve(bus, irp, piece); }, true, "bulk completion",
                         W().now + BusTime(t.TransferBufferLength)});
  return STATUS_PENDING;
}

// Routes the driver's internal device controls: port requests, then URBs by function.
NTSTATUS NTAPI BusInternal(PDEVICE_OBJECT pdo, PIRP irp) {
  World::Bus *bus = BusFromDevice(pdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  // A gone player fails every port request; only URB submissions go further.
  if (bus->gone && code != IOCTL_INTERNAL_USB_SUBMIT_URB) {
    W().log.push_back(code == IOCTL_INTERNAL_USB_GET_PORT_STATUS ? "PORT_STATUS" : "RESET_PORT");
    return Complete(irp, STATUS_NO_SUCH_DEVICE);
  }
  // Of URBs to a gone player, only bulk transfers go on, for BulkTransfer to fail and log.
  if (bus->gone && UrbOf(irp)->UrbHeader.Function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
    W().log.push_back("URB to a player that has gone");
    UrbOf(irp)->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
    return Complete(irp, STATUS_NO_SUCH_DEVICE);
  }
  if (code == IOCTL_INTERNAL_USB_GET_PORT_STATUS) {
    W().log.push_back("PORT_STATUS");
    *static_cast<ULONG *>(stack->Parameters.Others.Argument1) = bus->player.portStatus;
    return Finish(bus, irp, STATUS_SUCCESS);
  }
  if (code == IOCTL_INTERNAL_USB_RESET_PORT) {
    W().log.push_back("RESET_PORT");
    return Finish(bus, irp, bus->player.resetPortStatus);
  }
  if (code != IOCTL_INTERNAL_USB_SUBMIT_URB) {
    W().Fault("unknown internal control code");
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
  PURB urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
  switch (urb->UrbHeader.Function) {
  case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    return GetDescriptor(bus, irp, urb);
  case URB_FUNCTION_SELECT_CONFIGURATION:
    return SelectConfiguration(bus, irp, urb);
  case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
    return BulkTransfer(bus, irp, urb);
  case URB_FUNCTION_VENDOR_ENDPOINT: {
    auto &v = urb->UrbControlVendorClassRequest;
    if (urb->UrbHeader.Length != sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST))
      W().Fault("vendor request of the wrong length");
    if (v.TransferBuffer || v.TransferBufferMDL || v.UrbLink)
      W().Fault("vendor request with a buffer");
    // Builds bmRequestType: 0x42 is a vendor request to an endpoint, 0x80 marks device-to-host,
    // and the URB's reserved bits are ORed in.
    uint8_t type = (uint8_t)(0x42 | ((v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0) |
                             v.RequestTypeReservedBits);
    NTSTATUS status = bus->player.vendorStatus;
    LogSetup(bus, type, v.Request, v.Value, v.Index, (uint16_t)v.TransferBufferLength, status);
    W().log.push_back("VENDOR " + std::to_string(v.Request));
    // A failed vendor request is reported as a stall.
    urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
    return Finish(bus, irp, status);
  }
  case URB_FUNCTION_RESET_PIPE:
  case URB_FUNCTION_ABORT_PIPE: {
    if (urb->UrbHeader.Length != sizeof(struct _URB_PIPE_REQUEST))
      W().Fault("pipe request of the wrong length");
    USBD_PIPE_HANDLE h = urb->UrbPipeRequest.PipeHandle;
    std::string which = h == (USBD_PIPE_HANDLE)&bus->inToken    ? "IN"
                        : h == (USBD_PIPE_HANDLE)&bus->outToken ? "OUT"
                                                                : "?";
    W().log.push_back(std::string(urb->UrbHeader.Function == URB_FUNCTION_RESET_PIPE ? "RESET_PIPE "
                                                                                     : "ABORT_PIPE ") +
                      which);
    // Only an abort ends transfers, and only those on its pipe; a reset is logged and succeeds.
    if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE && h != nullptr) {
      // Each abort counted in abortsMissed leaves the pipe's transfers in the bus, so a test can
      // check that the driver waits for them.
      if (bus->player.abortsMissed > 0)
        bus->player.abortsMissed--;
      else
        FailInFlight(bus, STATUS_CANCELLED, USBD_STATUS_CANCELED, h);
    }
    return Finish(bus, irp, STATUS_SUCCESS);
  }
  default:
    W().Fault("unknown URB function");
    return Complete(irp, STATUS_INVALID_PARAMETER);
  }
}

// Completes each PnP IRP at the bottom of the stack, with an override per minor code from the
// player.
NTSTATUS NTAPI BusPnp(PDEVICE_OBJECT pdo, PIRP irp) {
  World::Bus *bus = BusFromDevice(pdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  UCHAR minor = stack->MinorFunction;
  W().log.push_back("PNP " + std::to_string(minor));
  // Minors not listed below complete with the status the IRP arrived with.
  NTSTATUS status = irp->IoStatus.Status;
  switch (minor) {
  // Surprise removal and removal fail every transfer still in the bus before succeeding.
  case IRP_MN_SURPRISE_REMOVAL: case IRP_MN_REMOVE_DEVICE:
    // The bus driver ends whatever its device still has in flight.
    FailInFlight(bus, STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE);
    status = STATUS_SUCCESS;
    break;
  case IRP_MN_START_DEVICE: case IRP_MN_QUERY_REMOVE_DEVICE:
  case IRP_MN_CANCEL_REMOVE_DEVICE: case IRP_MN_STOP_DEVICE: case IRP_MN_QUERY_STOP_DEVICE:
  case IRP_MN_CANCEL_STOP_DEVICE:
    status = STATUS_SUCCESS;
    break;
  case IRP_MN_QUERY_CAPABILITIES: {
    PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
    // Copies the player's whole DeviceState table into the caller's capabilities.
    for (int i = 0; i < POWER_SYSTEM_MAXIMUM; ++i) caps->DeviceState[i] = bus->player.capsDeviceState[i];
    status = STATUS_SUCCESS;
    break;
  }
  }
  // A status set in pnpStatus for this minor replaces whatever the switch chose.
  auto it = bus->player.pnpStatus.find(minor);
  if (it != bus->player.pnpStatus.end()) status = it->second;
  return Complete(irp, status);
}

NTSTATUS NTAPI BusPower(PDEVICE_OBJECT pdo, PIRP irp) {
  World::Bus *bus = BusFromDevice(pdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Tells a system power state from a device power state, which pick different player statuses
  // below.
  bool system = stack->Parameters.Power.Type == SystemPowerState;
  std::string what = stack->MinorFunction == IRP_MN_SET_POWER     ? "SET"
                     : stack->MinorFunction == IRP_MN_QUERY_POWER ? "QUERY"
                                                                  : "OTHER";
  NTSTATUS status = STATUS_SUCCESS;
  if (what == "OTHER") {
    W().log.push_back("POWER OTHER " + std::to_string(stack->MinorFunction));
  } else {
    W().log.push_back(std::string("POWER ") + (system ? "S " : "D ") + what + " " +
                      std::to_string(system ? (int)stack->Parameters.Power.State.SystemState
                                            : (int)stack->Parameters.Power.State.DeviceState));
    // System IRPs take systemPowerStatus; device IRPs take devicePowerStatus for SET and
    // deviceQueryPowerStatus for QUERY.
    status = system ? bus->player.systemPowerStatus
             : what == "SET" ? bus->player.devicePowerStatus
                             : bus->player.deviceQueryPowerStatus;
  }
  // Asynchronous completion marks the IRP pending and calls PoStartNextPowerIrp just before
  // completing it in the pending work.
  if (bus->player.asyncPower) {
    IoMarkIrpPending(irp);
    W().pending.push_back({[irp, status] {
                             PoStartNextPowerIrp(irp);
                             Complete(irp, status);
                           },
                           true, "power completion"});
    return STATUS_PENDING;
  }
  PoStartNextPowerIrp(irp);
  return Complete(irp, status);
}

// Management (WMI) requests: this bus has no data blocks of its own and
// completes them with the status they came with, as a bus driver without
// WMI support does.
NTSTATUS NTAPI BusSystemControl(PDEVICE_OBJECT, PIRP irp) {
  W().log.push_back("WMI " + std::to_string(IoGetCurrentIrpStackLocation(irp)->MinorFunction));
  // The status is read before IoCompleteRequest, after which this routine no longer uses the IRP.
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The default for every major function, in both the bus's and the loaded driver's dispatch tables.
NTSTATUS NTAPI InvalidRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

}  // namespace

// ------------------------------------------------------------- the player

std::vector<uint8_t> StringDescriptor(const std::u16string &text) {
  // bLength is 2 plus 2 bytes per UTF-16 unit and the type is 3, so "0042" gives 10 bytes; each
  // unit is stored low byte first.
  std::vector<uint8_t> d = {(uint8_t)(2 + 2 * text.size()), 3};
  for (char16_t c : text) {
    d.push_back((uint8_t)(c & 0xFF));
    d.push_back((uint8_t)(c >> 8));
  }
  return d;
}

Player StandardPlayer() {
  // Builds the player the tests start from: one interface with one bulk OUT and one bulk IN
  // endpoint.
  Player p;
  p.device = {18, 1, 0x10, 0x01, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 3, 1};
  p.config = {9, 2, 32, 0, 1, 1, 0, 0x80, 50,      // configuration
              9, 4, 0, 0, 2, 0xFF, 0, 0, 0,        // interface 0, two endpoints
              7, 5, 0x02, 2, 64, 0, 0,             // bulk OUT 0x02
              7, 5, 0x83, 2, 64, 0, 0};            // bulk IN 0x83
  // Three strings, at indices 1 to 3.
  p.strings[1] = StringDescriptor(u"Brindle Works");
  p.strings[2] = StringDescriptor(u"Brindle Player");
  p.strings[3] = StringDescriptor(u"0042");
  // Every system state maps to D3 except the working state, which maps to D0.
  for (auto &s : p.capsDeviceState) s = PowerDeviceD3;
  p.capsDeviceState[PowerSystemWorking] = PowerDeviceD0;
  return p;
}

// ------------------------------------------------------------ the World side

World::Bus *World::BusOf(PDEVICE_OBJECT pdo) const { return BusFromDevice(pdo); }
// These accessors return references into the live Bus, so a test's changes take effect on the next
// request.
std::vector<uint8_t> &World::OutData(PDEVICE_OBJECT pdo) { return BusOf(pdo)->out; }
size_t World::WaitingIn(PDEVICE_OBJECT pdo) { return BusOf(pdo)->waitingIn.size(); }
std::deque<Piece> &World::Script(PDEVICE_OBJECT pdo) { return BusOf(pdo)->script; }
std::vector<Transfer> &World::Transfers(PDEVICE_OBJECT pdo) { return BusOf(pdo)->transfers; }
std::vector<Transfer> &World::Sent(PDEVICE_OBJECT pdo) { return BusOf(pdo)->sent; }
std::vector<Setup> &World::Setups(PDEVICE_OBJECT pdo) { return BusOf(pdo)->setups; }
Player &World::PlayerOf(PDEVICE_OBJECT pdo) { return BusOf(pdo)->player; }
ULONG World::MaxTransferSet(PDEVICE_OBJECT pdo) { return BusOf(pdo)->maxTransfer; }
bool World::Configured(PDEVICE_OBJECT pdo) { return BusOf(pdo)->configured; }

// Writes the logged control requests as a pcap file of Linux usbmon records; returns false if the
// file cannot be opened or closed.
bool World::WriteCapture(PDEVICE_OBJECT pdo, const char *path) {
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  // Writes the low `bytes` bytes of v, least significant first.
  auto put = [f](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc((int)(v >> (8 * i)) & 0xFF, f);
  };
  // The 24-byte pcap global header: magic, version 2.4, zero time zone and accuracy, snapshot
  // length, link type.
  put(0xA1B2C3D4, 4);  // pcap, little-endian
  put(2, 2);
  put(4, 2);
  put(0, 4);
  put(0, 4);
  put(65535, 4);
  put(189, 4);  // LINKTYPE_USB_LINUX
  uint64_t id = 1;
  uint32_t second = 1;
  // One record per setup: a 16-byte record header, then a 48-byte usbmon header with the setup
  // packet and no data stage.
  for (const Setup &s : BusOf(pdo)->setups) {
    // Records are stamped 1, 2, 3 seconds apart rather than with the world's time.
    put(second, 4);
    put(0, 4);
    put(48, 4);
    put(48, 4);
    put(id++, 8);                          // URB id
    put('S', 1);                           // submission
    put(2, 1);                             // control transfer
    put(s.bmRequestType & 0x80, 1);        // endpoint 0, direction
    put(1, 1);                             // device address
    put(1, 2);                             // bus
    put(0, 1);                             // setup packet present
    put('<', 1);                           // no data
    put(second++, 8);
    put(0, 4);
    put((uint32_t)-115, 4);                // -EINPROGRESS
    put(s.wLength, 4);
    put(0, 4);
    // The last 8 bytes of the header are the setup packet itself.
    put(s.bmRequestType, 1);
    put(s.bRequest, 1);
    put(s.wValue, 2);
    put(s.wIndex, 2);
    put(s.wLength, 2);
  }
  // A failed close is reported as a failed write.
  return std::fclose(f) == 0;
}

// Serves every held transfer with a default Piece; an IN transfer with no reply queued then waits
// in waitingIn.
void World::ReleaseHeld() {
  // A copy, because each transfer is erased from held as it is served.
  std::vector<PIRP> now(held);
  for (PIRP irp : now) {
    // While the IRP is in the bus its current stack location is the bus's, whose device object
    // leads back to the Bus.
    PDEVICE_OBJECT pdo = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    KIRQL saved = irql;
    irql = DISPATCH_LEVEL;
    held.erase(std::remove(held.begin(), held.end(), irp), held.end());
    // Serve runs at DISPATCH_LEVEL, as a completion from the bus would.
    Serve(BusFromDevice(pdo), irp, Piece{});
    irql = saved;
  }
}

void World::PlayerSends(PDEVICE_OBJECT pdo, const std::vector<uint8_t> &reply) {
  Bus *bus = BusOf(pdo);
  // The reply is queued at once, so a transfer served before the work below runs already takes it.
  bus->replies.push_back(reply);
  // The transfers that waited take the reply, as the bus completes them.
  pending.push_back({[bus] {
                       // Feeds waiting IN transfers in their order until the replies or the
                       // waiting transfers run out.
                       while (!bus->replies.empty() && !bus->waitingIn.empty()) {
                         Bus::Waiting w = bus->waitingIn.front();
                         // A transfer whose cancellation has begun is dropped from the waiting
                         // list; Forget ensures the loop moves on to the next one.
                         if (!TakeBack(bus, w.irp)) {
                           Forget(bus, w.irp);
                           continue;
                         }
                         RunPiece(bus, w.irp, w.piece);
                       }
                     },
                     true, "player's reply"});
}

// Simulates removal: later requests fail, and the transfers still in the bus fail with
// DEVICE_GONE.
void World::PullOut(PDEVICE_OBJECT pdo) {
  Bus *bus = BusOf(pdo);
  bus->gone = true;
  bus->configured = false;
  bus->player.portStatus = 0;
  FailInFlight(bus, STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE);
}

// Builds a driver object and runs the driver's DriverEntry on it; the object stays in `drivers`.
PDRIVER_OBJECT World::LoadDriver(NTSTATUS *status) {
  auto *drv = new DRIVER_OBJECT{};
  drv->DriverExtension = new DRIVER_EXTENSION{};
  drv->DriverExtension->DriverObject = drv;
  // DriverSection gets the loaded-image record the tests provide.
  drv->DriverSection = DriverLoaderRecord();
  for (auto &f : drv->MajorFunction) f = InvalidRequest;
  // AddDevice uses the most recently loaded driver.
  drivers.push_back(drv);
  static WCHAR path[] = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Dwellin";
  // Length counts the bytes without the terminating null; MaximumLength counts them with it.
  UNICODE_STRING reg = {sizeof path - 2, sizeof path, path};
  NTSTATUS s = DriverEntry(drv, &reg);
  // On oldPlatform, any touch of the guard page during DriverEntry is reported.
  if (oldPlatform && UnreadablePageRead())
    Fault("the driver read its loaded-image record on a platform that keeps none");
  if (status) *status = s;
  return drv;
}

// Creates a Bus for the player and a PDO at the bottom of a device stack, for the driver's
// AddDevice to attach to.
PDEVICE_OBJECT World::Plug(const Player &player) {
  auto *bus = new Bus;
  bus->player = player;
  for (auto &f : bus->driver.MajorFunction) f = InvalidRequest;
  bus->driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusInternal;
  bus->driver.MajorFunction[IRP_MJ_PNP] = BusPnp;
  bus->driver.MajorFunction[IRP_MJ_POWER] = BusPower;
  bus->driver.MajorFunction[IRP_MJ_SYSTEM_CONTROL] = BusSystemControl;
  auto *pdo = new DEVICE_OBJECT{};
  pdo->Type = IO_TYPE_DEVICE;
  pdo->DriverObject = &bus->driver;
  pdo->DeviceExtension = bus;
  // StackSize 1: the bus is the lowest device and needs one stack location.
  pdo->StackSize = 1;
  bus->pdo = pdo;
  buses.push_back(bus);
  return pdo;
}

// The bus's DRIVER_OBJECT is a member of the Bus, so deleting the Bus frees it too.
void DeleteBus(World::Bus *bus) {
  delete bus->pdo;
  delete bus;
}

// The driver's device must have detached before the player is unplugged; the Bus is freed either
// way.
void World::Unplug(PDEVICE_OBJECT pdo) {
  Bus *bus = BusOf(pdo);
  if (pdo->AttachedDevice) Fault("player unplugged with a device still attached");
  buses.erase(std::remove(buses.begin(), buses.end(), bus), buses.end());
  DeleteBus(bus);
}

// Requires a loaded driver whose DriverEntry set AddDevice.
NTSTATUS World::AddDevice(PDEVICE_OBJECT pdo) {
  PDRIVER_OBJECT drv = drivers.back();
  return drv->DriverExtension->AddDevice(drv, pdo);
}

std::u16string World::DeviceName(PDEVICE_OBJECT dev) const {
  auto it = names.find(dev);
  // An unnamed device gives an empty name.
  return it == names.end() ? u"" : it->second;
}

bool World::Exists(PDEVICE_OBJECT dev) const {
  // A device exists while it has a name and is not marked delete-pending.
  return names.count(dev) != 0 && !(deletePending.count(dev) && deletePending.at(dev));
}

// State of the first interface registered for this PDO, or -1 when there is none.
int World::InterfaceState(PDEVICE_OBJECT pdo) const {
  for (auto &i : interfaces)
    if (i.pdo == pdo) return i.state;
  return -1;
}

std::u16string World::InterfaceLink(PDEVICE_OBJECT pdo) const {
  for (auto &i : interfaces)
    if (i.pdo == pdo) return i.link;
  // An empty link when no interface is registered for this PDO.
  return u"";
}

// A request of the tests: an IRP of the device's stack size with the next
// stack location filled by `fill`, sent as the I/O manager sends it.
static Request *Send(PDEVICE_OBJECT fdo, const std::function<void(PIRP, PIO_STACK_LOCATION)> &fill,
                     Request *r) {
  // The IRP is sized to the target's stack, and Request r stays linked to it for the tests' record
  // of completion.
  r->irp = TestIrp(fdo->StackSize, r);
  // Starts as STATUS_NOT_SUPPORTED, which BusPnp passes on for minors nobody handles.
  r->irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // The caller fills the next location, because the call below advances the IRP to it.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(r->irp);
  fill(r->irp, next);
  // cancelNext marks one request cancelled before it is sent, then clears itself.
  if (W().cancelNext) {
    r->irp->Cancel = TRUE;
    W().cancelNext = false;
  }
  W().requests.push_back(r);
  // Power IRPs come from the power manager.
  r->returned = next->MajorFunction == IRP_MJ_POWER ? PoCallDriver(fdo, r->irp)
                                                    : IofCallDriver(fdo, r->irp);
  // A non-pending return must come with the IRP completed and with the same status it was
  // completed with.
  if (r->returned != STATUS_PENDING) {
    if (!r->done)
      W().Fault("dispatch returned without STATUS_PENDING and did not complete the IRP");
    else if (r->status != r->returned)
      W().Fault("dispatch returned a status other than the IRP's");
  }
  return r;
}

NTSTATUS World::Pnp(PDEVICE_OBJECT fdo, UCHAR minor, PDEVICE_CAPABILITIES caps) {
  // Gives capability queries a buffer with Size and Version set when the caller passes none.
  DEVICE_CAPABILITIES own = {};
  own.Size = sizeof own;
  own.Version = 1;
  if (caps == nullptr) caps = &own;
  Request *r = Send(fdo,
                    [&](PIRP, PIO_STACK_LOCATION s) {
                      s->MajorFunction = IRP_MJ_PNP;
                      s->MinorFunction = minor;
                      if (minor == IRP_MN_QUERY_CAPABILITIES)
                        s->Parameters.DeviceCapabilities.Capabilities = caps;
                    },
                    new Request);
  // Runs pending work so an asynchronous completion finishes before the status is read.
  Run();
  if (!r->done) Fault("plug and play IRP left uncompleted");
  NTSTATUS status = r->status;
  Free(r);
  return status;
}

// Builds a read or write; the buffer lives in the Request, so it outlives the call until Free.
static Request *Transfer(PDEVICE_OBJECT fdo, UCHAR major, std::vector<uint8_t> data, bool withMdl) {
  auto *r = new Request;
  r->buffer = std::move(data);
  ULONG length = (ULONG)r->buffer.size();
  // An MDL is built only when asked and for a nonzero length, sized for the pages the buffer
  // spans; it is locked but not mapped to system space.
  if (withMdl && length > 0) {
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(r->buffer.data(), length);
    r->mdl = static_cast<PMDL>(TestBlock(sizeof(MDL) + pages * sizeof(PFN_NUMBER), "caller's MDL"));
    std::memset(r->mdl, 0, sizeof(MDL) + pages * sizeof(PFN_NUMBER));
    MmInitializeMdl(r->mdl, r->buffer.data(), length);
    r->mdl->MdlFlags = MDL_PAGES_LOCKED;
  }
  return Send(fdo,
              [&](PIRP irp, PIO_STACK_LOCATION s) {
                irp->MdlAddress = r->mdl;
                s->MajorFunction = major;
                // Read and Write parameters share a layout, so setting Read.Length serves both.
                s->Parameters.Read.Length = length;
              },
              r);
}

Request *World::Read(PDEVICE_OBJECT fdo, ULONG length, bool withMdl) {
  // Filled with 0xEE so bytes the driver leaves untouched can be told apart.
  return Transfer(fdo, IRP_MJ_READ, std::vector<uint8_t>(length, 0xEE), withMdl);
}

Request *World::Write(PDEVICE_OBJECT fdo, const std::vector<uint8_t> &data, bool withMdl) {
  return Transfer(fdo, IRP_MJ_WRITE, data, withMdl);
}

Request *World::Ioctl(PDEVICE_OBJECT fdo, ULONG code, ULONG outLength, ULONG inLength) {
  auto *r = new Request;
  // One system buffer serves input and output, sized to the larger length; both lengths zero give
  // a null buffer.
  r->buffer.assign(std::max(inLength, outLength), 0xEE);
  return Send(fdo,
              [&](PIRP irp, PIO_STACK_LOCATION s) {
                irp->AssociatedIrp.SystemBuffer = r->buffer.empty() ? nullptr : r->buffer.data();
                s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
                s->Parameters.DeviceIoControl.IoControlCode = code;
                s->Parameters.DeviceIoControl.OutputBufferLength = outLength;
                s->Parameters.DeviceIoControl.InputBufferLength = inLength;
              },
              r);
}

// The state is stored in the union member that matches the power type.
Request *World::Power(PDEVICE_OBJECT fdo, UCHAR minor, POWER_STATE_TYPE type, ULONG state) {
  return Send(fdo,
              [&](PIRP, PIO_STACK_LOCATION s) {
                s->MajorFunction = IRP_MJ_POWER;
                s->MinorFunction = minor;
                s->Parameters.Power.Type = type;
                if (type == SystemPowerState)
                  s->Parameters.Power.State.SystemState = (SYSTEM_POWER_STATE)state;
                else
                  s->Parameters.Power.State.DeviceState = (DEVICE_POWER_STATE)state;
              },
              new Request);
}

Request *World::Simple(PDEVICE_OBJECT fdo, UCHAR major, UCHAR minor) {
  return Send(fdo,
              [&](PIRP, PIO_STACK_LOCATION s) {
                s->MajorFunction = major;
                s->MinorFunction = minor;
              },
              new Request);
}

Request *World::Custom(PDEVICE_OBJECT fdo,
                       const std::function<void(PIRP, PIO_STACK_LOCATION)> &fill) {
  return Send(fdo, fill, new Request);
}

BOOLEAN World::Cancel(Request *r) {
  // Returns IoCancelIrp's result: whether a cancel routine was called.
  return IoCancelIrp(r->irp);
}

void World::Free(Request *r) {
  // A pending return that completed must have been marked pending, unless it waited for its turn.
  if (r->returned == STATUS_PENDING && r->done && !r->pendingReturned && !r->waitedForItsTurn)
    Fault("IRP pended without being marked pending");
  if (!r->done) Fault("request freed before its completion");
  requests.erase(std::remove(requests.begin(), requests.end(), r), requests.end());
  // The MDL and IRP are freed after the request leaves the request list.
  if (r->mdl) FreeTestBlock(r->mdl);
  FreeTestIrp(r->irp);
  delete r;
}

}  // namespace kt

// ------------------------------------------------------------------- USBD

// USBD walks the chain from `start` while a descriptor begins before
// buffer + total, trusting each bLength: it reads a descriptor's first two
// bytes wherever the chain leads, and gives back one whose bLength runs past
// the end. The caller hands it only a chain it has checked, in a block of
// at least `total` bytes; each of these is held here as a fault.
extern "C" PUSB_COMMON_DESCRIPTOR NTAPI USBD_ParseDescriptors(PVOID buffer, ULONG total,
                                                              PVOID start, LONG type) {
  // Checks the caller's buffer against its pool block before walking, then walks like USBD.
  auto *begin = static_cast<uint8_t *>(buffer);
  auto *end = begin + total;
  auto *p = static_cast<uint8_t *>(start);
  size_t size = 0;
  // The whole `total` bytes must lie inside the pool block that holds the buffer.
  const uint8_t *block = kt::PoolBlockOf(buffer, &size);
  if (block == nullptr || begin + total > block + size) {
    kt::W().Fault("descriptors handed to USBD with a length past their block");
    return nullptr;
  }
  // The start may equal the end, which finds nothing.
  if (p < begin || p > end) {
    kt::W().Fault("descriptor search handed to USBD from outside the descriptors");
    return nullptr;
  }
  while (p < end) {
    // Each descriptor needs two readable bytes, a bLength of at least 2, and a bLength that stays
    // within the total.
    if (end - p < 2 || p[0] < 2 || p[0] > end - p) {
      kt::W().Fault("descriptor chain that USBD would follow out of its bounds (a bLength below 2 "
                    "or past the total length)");
      return nullptr;
    }
    // The start itself can match: from the StandardPlayer configuration, type 4 returns the
    // interface at offset 9.
    if (p[1] == type) return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(p);
    p += p[0];
  }
  return nullptr;
}

extern "C" PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR cfg, PVOID start, LONG number, LONG alt, LONG cls, LONG sub,
    LONG proto) {
  // A value of -1 in any criterion matches anything; the first interface matching all criteria is
  // returned.
  PVOID at = start;
  for (;;) {
    auto *d = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(
        USBD_ParseDescriptors(cfg, cfg->wTotalLength, at, USB_INTERFACE_DESCRIPTOR_TYPE));
    if (d == nullptr) return nullptr;
    if ((number == -1 || d->bInterfaceNumber == number) &&
        (alt == -1 || d->bAlternateSetting == alt) && (cls == -1 || d->bInterfaceClass == cls) &&
        (sub == -1 || d->bInterfaceSubClass == sub) &&
        (proto == -1 || d->bInterfaceProtocol == proto))
      return d;
    // The next search starts past this interface, so the loop ends when no later interface
    // matches.
    at = reinterpret_cast<uint8_t *>(d) + d->bLength;
  }
}

extern "C" PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR cfg,
                                                        PUSBD_INTERFACE_LIST_ENTRY list) {
  // The URB's size is its fixed part plus each listed interface's information with its pipes; the
  // list ends at a null InterfaceDescriptor.
  size_t size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
  int count = 0;
  for (auto *e = list; e->InterfaceDescriptor; ++e, ++count)
    size += GET_USBD_INTERFACE_SIZE(e->InterfaceDescriptor->bNumEndpoints);
  // TakeAllocation lets a test fail this allocation, which gives null as USBD does when out of
  // memory.
  if (!kt::W().TakeAllocation()) return nullptr;
  auto *urb = static_cast<PURB>(kt::TestBlock(size, "configuration request"));
  std::memset(urb, 0, size);
  // Length is the full size, covering every interface's information.
  urb->UrbHeader.Length = (USHORT)size;
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = cfg;
  auto *info = &urb->UrbSelectConfiguration.Interface;
  for (int i = 0; i < count; ++i) {
    PUSB_INTERFACE_DESCRIPTOR d = list[i].InterfaceDescriptor;
    info->Length = (USHORT)GET_USBD_INTERFACE_SIZE(d->bNumEndpoints);
    info->InterfaceNumber = d->bInterfaceNumber;
    info->AlternateSetting = d->bAlternateSetting;
    info->NumberOfPipes = d->bNumEndpoints;
    for (ULONG p = 0; p < info->NumberOfPipes; ++p)
      info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    // Each list entry is pointed at its interface information inside the URB, where the selection
    // writes the pipe handles.
    list[i].Interface = info;
    // Interfaces follow one another in the URB, each Length bytes long.
    info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<uint8_t *>(info) +
                                                         info->Length);
  }
  return urb;
}
