/* Dwellin: power requests, handled by a table-driven state machine. A
 * system power request becomes a device power request for the player; the
 * driver keeps SystemPower and DevicePower current and passes every request
 * to the bus driver in the order the power rules ask for. */
#include "dwellin.h"

typedef struct PowerContext {
  PDeviceExtension Extension;
  PIRP MainIrp;
  DwlPowerState MachineState;
  NTSTATUS Status;
  DEVICE_POWER_STATE TargetDeviceState;
  UCHAR Minor;
} PowerContext;

static NTSTATUS PowerStateMachine(PowerContext *ctx, DwlPowerEvent event);

VOID SetDevicePower(PDeviceExtension pdx, DEVICE_POWER_STATE state) {
  POWER_STATE reported;
  reported.DeviceState = state;
  pdx->DevicePower = state;
  PoSetPowerState(pdx->DeviceObject, DevicePowerState, reported);
}

/* Passes a power IRP down from a worker thread. */
static VOID PassPowerIrpDown(PDEVICE_OBJECT dev, PVOID context) {
  PoCallDriver(((PDeviceExtension)dev->DeviceExtension)->LowerDeviceObject, (PIRP)context);
}

/* Passes a power IRP down; the platform that may not pass power IRPs down
 * at raised IRQL has it passed from a worker thread. FALSE when that needs
 * a work item and none can be had: the IRP is then still the caller's. */
static BOOLEAN ForwardPowerIrp(PDeviceExtension pdx, PIRP Irp) {
  if (OldWdmPlatform && DwlGetCurrentIrql() > PASSIVE_LEVEL) {
    IoMarkIrpPending(Irp);
    return NT_SUCCESS(RunWorkItem(pdx->DeviceObject, PassPowerIrpDown, Irp, DelayedWorkQueue));
  }
  PoCallDriver(pdx->LowerDeviceObject, Irp);
  return TRUE;
}

static NTSTATUS NTAPI MainIrpDone(PDEVICE_OBJECT dev, PIRP Irp, PVOID context) {
  UNREFERENCED_PARAMETER(dev);
  PowerContext *ctx = (PowerContext *)context;
  ctx->Status = Irp->IoStatus.Status;
  return PowerStateMachine(ctx, EVENT_MAIN_IRP_DONE);
}

static VOID NTAPI DeviceIrpDone(PDEVICE_OBJECT dev, UCHAR minor, POWER_STATE state,
                                PVOID context, PIO_STATUS_BLOCK iosb) {
  UNREFERENCED_PARAMETER(dev);
  UNREFERENCED_PARAMETER(minor);
  UNREFERENCED_PARAMETER(state);
  PowerContext *ctx = (PowerContext *)context;
  ctx->Status = iosb->Status;
  PowerStateMachine(ctx, EVENT_DEVICE_IRP_DONE);
}

static PIO_STACK_LOCATION MainStack(PowerContext *ctx) {
  return IoGetCurrentIrpStackLocation(ctx->MainIrp);
}

/* Runs one action; returns the action to go on with, or ActNone to stop.
 * After ActDestroyContext the context is gone. */
static DwlPowerAction RunAction(DwlPowerAction action, PowerContext *ctx, DwlPowerEvent event,
                                NTSTATUS *result) {
  PDeviceExtension pdx = ctx->Extension;
  PIO_STACK_LOCATION stack = MainStack(ctx);
  switch (action) {
  case ActTriageIrp:
    *result = STATUS_PENDING;
    IoMarkIrpPending(ctx->MainIrp);
    /* One more hold for the IRP until it completes. The dispatch holds the
     * lock already, so removal cannot get past it. */
    InterlockedIncrement(&pdx->RemoveLock.Count);
    if (stack->Parameters.Power.Type == DevicePowerState) {
      ctx->MachineState = DevTriage;
      return ActTriageDeviceIrp;
    }
    if (stack->Parameters.Power.State.SystemState < pdx->SystemPower) {
      ctx->MachineState = SysUpForwarded;
      return ActForwardMainIrp;
    }
    ctx->MachineState = SysDownDeviceRequested;
    return ActSelectDeviceState;

  case ActTriageDeviceIrp: {
    BOOLEAN up = stack->Parameters.Power.State.DeviceState < pdx->DevicePower;
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
      if (!up) return ActForwardDeviceDown;
      ctx->MachineState = DevUpForwarded;
    } else {
      ctx->MachineState = up ? DevQueryUpForwarded : DevQueryDownForwarded;
    }
    return ActForwardMainIrp;
  }

  case ActForwardMainIrp: {
    IoCopyCurrentIrpStackLocationToNext(ctx->MainIrp);
    IoSetCompletionRoutine(ctx->MainIrp, MainIrpDone, ctx, TRUE, TRUE, TRUE);
    if (!ForwardPowerIrp(pdx, ctx->MainIrp)) {
      ctx->Status = STATUS_INSUFFICIENT_RESOURCES;
      return ActCompleteMainIrp;
    }
    return ActNone;
  }

  case ActSysUpDone:
    if (!NT_SUCCESS(ctx->Status)) return ActCompleteMainIrp;
    if (stack->MinorFunction == IRP_MN_SET_POWER)
      pdx->SystemPower = stack->Parameters.Power.State.SystemState;
    ctx->MachineState = SysUpDeviceRequested;
    *result = STATUS_MORE_PROCESSING_REQUIRED;
    return ActSelectDeviceState;

  case ActSysDownDone:
    if (stack->MinorFunction == IRP_MN_SET_POWER)
      pdx->SystemPower = stack->Parameters.Power.State.SystemState;
    return ActCompleteMainIrp;

  case ActSelectDeviceState:
    ctx->TargetDeviceState =
        (DEVICE_POWER_STATE)DwlSelectDeviceState(stack->Parameters.Power.State.SystemState);
    ctx->Minor = stack->MinorFunction;
    return ActRequestDeviceIrp;

  case ActRequestDeviceIrp: {
    if (OldWdmPlatform && ctx->TargetDeviceState == pdx->DevicePower) {
      ctx->Status = STATUS_SUCCESS;
      return DwlPowerTable(ctx->MachineState, EVENT_DEVICE_IRP_DONE);
    }
    POWER_STATE state;
    state.DeviceState = ctx->TargetDeviceState;
    NTSTATUS status =
        PoRequestPowerIrp(pdx->Pdo, ctx->Minor, state, DeviceIrpDone, ctx, NULL);
    if (NT_SUCCESS(status)) return ActNone; /* the callback owns the context now */
    ctx->Status = status;
    return ActCompleteMainIrp;
  }

  case ActCompleteMainIrp: {
    PIRP Irp = ctx->MainIrp;
    PoStartNextPowerIrp(Irp);
    /* The IRP always carries the status decided for it, also when it
     * completes on its way up from the bus driver. */
    Irp->IoStatus.Status = ctx->Status;
    if (event == EVENT_MAIN_IRP_DONE)
      *result = ctx->Status;
    else
      IoCompleteRequest(Irp, IO_NO_INCREMENT);
    ReleaseRemoveLock(&pdx->RemoveLock);
    return ActDestroyContext;
  }

  case ActDestroyContext:
    ctx->MachineState = PowerDone;
    FreePool(ctx);
    return ActNone;

  case ActDeviceForSysUpDone:
    return ActCompleteMainIrp;

  case ActDeviceForSysDownDone:
    if (!NT_SUCCESS(ctx->Status)) return ActCompleteMainIrp;
    ctx->MachineState = SysDownForwarded;
    return ActForwardMainIrp;

  case ActDevUpDone:
    if (NT_SUCCESS(ctx->Status) && stack->MinorFunction == IRP_MN_SET_POWER)
      SetDevicePower(pdx, stack->Parameters.Power.State.DeviceState);
    return ActCompleteMainIrp;

  case ActForwardDeviceDown:
    ctx->MachineState = DevDownForwarded;
    if (stack->Parameters.Power.State.DeviceState > pdx->DevicePower)
      SetDevicePower(pdx, stack->Parameters.Power.State.DeviceState);
    return ActForwardMainIrp;

  case ActDevQueryDownDone:
    if (ctx->Status == STATUS_INVALID_PARAMETER) ctx->Status = STATUS_SUCCESS;
    return ActCompleteMainIrp;

  case ActNone:
    break;
  }
  return ActNone;
}

static NTSTATUS PowerStateMachine(PowerContext *ctx, DwlPowerEvent event) {
  DwlPowerAction action = DwlPowerTable(ctx->MachineState, event);
  if (action == ActNone) return STATUS_UNSUCCESSFUL;
  NTSTATUS result = STATUS_SUCCESS;
  while (action != ActNone) action = RunAction(action, ctx, event, &result);
  return result;
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT dev, PIRP Irp) {
  PDeviceExtension pdx = (PDeviceExtension)dev->DeviceExtension;
  NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
  if (!NT_SUCCESS(status)) {
    PoStartNextPowerIrp(Irp);
    return CompleteRequest(Irp, status, 0);
  }
  UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
  if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) {
    PowerContext *ctx = (PowerContext *)AllocatePool(NonPagedPool, sizeof *ctx);
    if (ctx == NULL) {
      PoStartNextPowerIrp(Irp);
      status = CompleteRequest(Irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    } else {
      ctx->Extension = pdx;
      ctx->MainIrp = Irp;
      status = PowerStateMachine(ctx, EVENT_NEW_IRP);
    }
  } else {
    PoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    status = PoCallDriver(pdx->LowerDeviceObject, Irp);
  }
  ReleaseRemoveLock(&pdx->RemoveLock);
  return status;
}
