// The power manager's services that the driver imports, for user mode.
#include "testkernel_internal.h"

#include <algorithm>

namespace kt {

namespace {

// Power IRPs as the power manager hands them out before Windows Vista: a
// set or query power IRP reaches a device object through PoCallDriver, one
// of each kind (system, device) at a time; the next of that kind waits
// until the driver of that device object calls PoStartNextPowerIrp for the
// one it has.
struct PowerTurn {
  PDEVICE_OBJECT dev;
  POWER_STATE_TYPE kind;
  PIRP irp;
};
std::vector<PowerTurn> gPowerTurns;    // reached a device, not yet started next
std::vector<PowerTurn> gPowerWaiting;  // waiting for their turn, in order
std::vector<PowerTurn> gPowerStarted;  // PoStartNextPowerIrp already called

}  // namespace

void ResetPower() {
  gPowerTurns.clear();
  gPowerWaiting.clear();
  gPowerStarted.clear();
}

// A power IRP has completed: every device object it reached must have
// started the next power IRP of its kind, or none would ever reach it again.
void PowerIrpDone(PIRP irp) {
  auto &turns = gPowerTurns;
  for (auto it = turns.begin(); it != turns.end();) {
    if (it->irp != irp) {
      ++it;
      continue;
    }
    W().Fault("power IRP completed without PoStartNextPowerIrp from a device it reached: no "
              "further power IRP of its kind would reach that device");
    it = turns.erase(it);
  }
  auto &started = gPowerStarted;
  started.erase(std::remove_if(started.begin(), started.end(),
                               [irp](const PowerTurn &t) { return t.irp == irp; }),
                started.end());
}

static bool Serialised(PIO_STACK_LOCATION stack) {
  return stack->MajorFunction == IRP_MJ_POWER &&
         (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER);
}

static bool HasTurn(PDEVICE_OBJECT dev, POWER_STATE_TYPE kind) {
  for (const PowerTurn &t : gPowerTurns)
    if (t.dev == dev && t.kind == kind) return true;
  return false;
}

static NTSTATUS PresentPowerIrp(PDEVICE_OBJECT dev, PIRP irp) {
  gViaPoCallDriver = true;
  return IofCallDriver(dev, irp);
}

}  // namespace kt

using kt::W;

extern "C" NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT dev, PIRP irp) {
  if (W().oldPlatform && W().irql != PASSIVE_LEVEL)
    W().Fault("power IRP passed down at raised IRQL on the old platform");
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  if (next->MajorFunction != IRP_MJ_POWER) W().Fault("PoCallDriver for an IRP that is no power IRP");
  if (kt::Serialised(next)) {
    kt::PowerTurn turn = {dev, next->Parameters.Power.Type, irp};
    if (kt::HasTurn(dev, turn.kind)) {
      kt::gPowerWaiting.push_back(turn);
      if (kt::HeadOf(irp)->request != nullptr) kt::HeadOf(irp)->request->waitedForItsTurn = true;
      return STATUS_PENDING;
    }
    kt::gPowerTurns.push_back(turn);
  }
  return kt::PresentPowerIrp(dev, irp);
}

extern "C" VOID NTAPI PoStartNextPowerIrp(PIRP irp) {
  PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
  if (stack->MajorFunction != IRP_MJ_POWER) {
    W().Fault("PoStartNextPowerIrp for an IRP that is no power IRP");
    return;
  }
  if (!kt::Serialised(stack)) return;
  kt::PowerTurn turn = {stack->DeviceObject, stack->Parameters.Power.Type, irp};
  auto same = [&turn](const kt::PowerTurn &t) {
    return t.dev == turn.dev && t.kind == turn.kind && t.irp == turn.irp;
  };
  auto &turns = kt::gPowerTurns;
  auto it = std::find_if(turns.begin(), turns.end(), same);
  if (it == turns.end()) {
    auto &started = kt::gPowerStarted;
    if (std::find_if(started.begin(), started.end(), same) != started.end())
      W().Fault("PoStartNextPowerIrp called twice for one power IRP at one device");
    else
      W().Fault("PoStartNextPowerIrp for a power IRP that did not reach its device by PoCallDriver");
    return;
  }
  turns.erase(it);
  kt::gPowerStarted.push_back(turn);
  // The next IRP of the kind for that device object gets its turn, from
  // the power manager's own thread.
  auto &waiting = kt::gPowerWaiting;
  for (auto w = waiting.begin(); w != waiting.end(); ++w) {
    if (w->dev != turn.dev || w->kind != turn.kind) continue;
    kt::PowerTurn next = *w;
    waiting.erase(w);
    turns.push_back(next);
    W().pending.push_back(
        {[next] { kt::PresentPowerIrp(next.dev, next.irp); }, false, "power IRP's turn", W().now});
    break;
  }
}

// The power manager learns a device's power state from its function
// driver; the log shows when, beside the power IRPs the bus saw.
extern "C" POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT dev, POWER_STATE_TYPE type,
                                             POWER_STATE state) {
  if (type != DevicePowerState) W().Fault("PoSetPowerState for a system power state");
  if (W().irql > DISPATCH_LEVEL) W().Fault("PoSetPowerState above DISPATCH_LEVEL");
  if (!W().Exists(dev)) W().Fault("PoSetPowerState for a device the driver does not own");
  W().log.push_back("POWER REPORTED D " + std::to_string((int)state.DeviceState));
  POWER_STATE old;
  old.DeviceState = W().reportedPower.count(dev) ? W().reportedPower[dev] : PowerDeviceUnspecified;
  W().reportedPower[dev] = state.DeviceState;
  return old;
}

namespace {
struct PowerRequest {
  PREQUEST_POWER_COMPLETE callback;
  PVOID context;
  UCHAR minor;
  POWER_STATE state;
};

NTSTATUS NTAPI PowerRequestDone(PDEVICE_OBJECT dev, PIRP irp, PVOID context) {
  auto *req = static_cast<PowerRequest *>(context);
  IO_STATUS_BLOCK iosb = irp->IoStatus;
  kt::HeadOf(irp)->completed = true;
  kt::PowerIrpDone(irp);
  kt::FreeIrp(irp);
  req->callback(dev, req->minor, req->state, req->context, &iosb);
  delete req;
  return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

extern "C" NTSTATUS NTAPI PoRequestPowerIrp(PDEVICE_OBJECT pdo, UCHAR minor, POWER_STATE state,
                                            PREQUEST_POWER_COMPLETE callback, PVOID context,
                                            PIRP *out) {
  if (out != nullptr) W().Fault("power IRP asked for back");
  if (!NT_SUCCESS(W().poRequestStatus)) return W().poRequestStatus;
  if (!W().TakeAllocation()) return STATUS_INSUFFICIENT_RESOURCES;
  PDEVICE_OBJECT top = pdo;
  while (top->AttachedDevice) top = top->AttachedDevice;
  PIRP irp = kt::NewIrp(top->StackSize + 1, kt::IrpKind::Power);
  IoSetNextIrpStackLocation(irp);
  PIO_STACK_LOCATION own = IoGetCurrentIrpStackLocation(irp);
  own->DeviceObject = top;
  own->MajorFunction = IRP_MJ_POWER;
  IoSetCompletionRoutine(irp, PowerRequestDone, (new PowerRequest{callback, context, minor, state}),
                         TRUE, TRUE, TRUE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_POWER;
  next->MinorFunction = minor;
  next->Parameters.Power.Type = DevicePowerState;
  next->Parameters.Power.State = state;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  auto send = [top, irp] { PoCallDriver(top, irp); };
  if (W().irql == PASSIVE_LEVEL)
    send();
  else
    W().pending.push_back({[send] { send(); }, false, "requested power IRP"});
  return STATUS_PENDING;
}
