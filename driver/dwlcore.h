/* Dwellin: the parts of the driver's logic that need no kernel.
 *
 * Plain C on fixed-width integers, so that the same code is compiled into
 * the driver and into the host's unit tests and fuzzers. Nothing here
 * allocates, waits or touches a device. */
#ifndef DWELLIN_DWLCORE_H
#define DWELLIN_DWLCORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* USB descriptor types and the player's interface as the driver expects it. */
enum {
  DWL_DESC_DEVICE = 1,
  DWL_DESC_CONFIGURATION = 2,
  DWL_DESC_STRING = 3,
  DWL_DESC_INTERFACE = 4,
  DWL_DESC_ENDPOINT = 5,
  DWL_DEVICE_DESC_LEN = 18,
  DWL_CONFIG_DESC_LEN = 9,
  DWL_INTERFACE_DESC_LEN = 9,
  DWL_ENDPOINT_DESC_LEN = 7,
  DWL_STRING_BUFFER_LEN = 256,
  DWL_BULK_OUT_ENDPOINT = 0x02,
  DWL_BULK_IN_ENDPOINT = 0x83,
  DWL_BULK_PACKET = 64,
  DWL_MAX_TRANSFER = 4096
};

/* Little-endian 16-bit field at p. */
static inline uint16_t DwlGet16(const uint8_t *p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}

/* The first bytes of a configuration descriptor (as read into a local
 * buffer of `got` bytes) are usable: a configuration descriptor of at
 * least 9 bytes whose wTotalLength can hold it. Gives wTotalLength. */
int DwlConfigHeaderOk(const uint8_t *buf, size_t got, uint16_t *totalLength);

/* A whole configuration descriptor of `got` bytes (what the device
 * returned for a request of `total` bytes) is sound: it is complete, its
 * header agrees with its length, every descriptor in it has a bLength of
 * at least 2 that ends inside the buffer, and interface and endpoint
 * descriptors are at least their standard lengths. USBD's parsing
 * routines follow bLength without such checks: the driver hands them only
 * a descriptor that passed this one. */
int DwlConfigDescriptorOk(const uint8_t *buf, size_t got, uint16_t total);

/* A device descriptor as returned (got bytes) is complete. */
int DwlDeviceDescriptorOk(const uint8_t *buf, size_t got);

/* The number of UTF-16 characters in a string descriptor returned as
 * `got` bytes, or -1 when it is unusable (bLength below 2, longer than what
 * was returned, not a string descriptor). An odd trailing byte is dropped. */
int DwlStringDescriptorChars(const uint8_t *buf, size_t got);

/* The first language id of string descriptor 0 returned as `got` bytes,
 * or 0 when the table holds none. */
uint16_t DwlFirstLanguageId(const uint8_t *buf, size_t got);

/* The checks of the player's interface: the interface descriptor names two
 * endpoints, the first bulk OUT 0x02 and the second bulk IN 0x83, both with
 * 64-byte packets. Endpoint pointers may be null (not found). Each
 * descriptor is at least its standard length (see DwlConfigDescriptorOk,
 * which the caller has passed). */
int DwlPlayerInterfaceOk(const uint8_t *interfaceDesc,
                         const uint8_t *firstEndpoint,
                         const uint8_t *secondEndpoint);

/* Length of the next piece of a transfer. */
static inline uint32_t DwlPieceLength(uint32_t remaining, uint32_t maxTransfer) {
  return remaining < maxTransfer ? remaining : maxTransfer;
}

/* Writes "\DosDevices\Dwellin<number>" with a terminating zero into a
 * buffer of `capacity` UTF-16 units; returns the length in units without
 * the zero, or 0 when it does not fit. */
size_t DwlFormatDeviceName(uint16_t *out, size_t capacity, int32_t number);

/* The address (relative to the image's base) of the routine that a mapped
 * PE image of `size` bytes exports under `name`, or 0 when it exports none
 * by that name, only a forwarder to another image, or its headers or
 * export table do not hold together. Reads nothing outside the image. */
uint32_t DwlFindExport(const uint8_t *image, size_t size, const char *name);

/* The device's control codes. */
enum {
  DWL_IOCTL_GET_CONFIG_DESCRIPTOR = 0x220000,
  DWL_IOCTL_RESET_PORT = 0x220004,
  DWL_IOCTL_NOP = 0x220008,
  DWL_IOCTL_VENDOR_0A = 0x22000C,
  DWL_IOCTL_VENDOR_0C = 0x220010,
  DWL_IOCTL_VENDOR_0B = 0x220014,
  DWL_IOCTL_VENDOR_0D = 0x220018,
  DWL_IOCTL_VENDOR_0A_ALL = 0x22001C
};

/* The vendor control request that a control code sends to the player. */
typedef struct DwlVendorRequest {
  uint8_t request;
  uint16_t value;
  uint16_t index;
} DwlVendorRequest;

/* Fills *out and returns 1 when `code` is one of the five vendor codes. */
int DwlVendorRequestFor(uint32_t code, DwlVendorRequest *out);

/* The answer of DWL_IOCTL_GET_CONFIG_DESCRIPTOR. */
typedef enum DwlConfigCopy {
  DwlConfigCopied,        /* the whole descriptor is in the output buffer */
  DwlConfigNotConfigured, /* no descriptor is kept: nothing copied */
  DwlConfigBufferShort    /* the output buffer cannot hold it all: nothing copied */
} DwlConfigCopy;

/* Copies the kept configuration descriptor `desc` (null while the device is
 * not configured; it has passed DwlConfigDescriptorOk, so it is wTotalLength
 * bytes long) whole into the caller's output buffer `out` of `outLength`
 * bytes (null when the caller gave none), or nothing at all. *copied is the
 * number of bytes copied. */
DwlConfigCopy DwlCopyConfigDescriptor(const uint8_t *desc, uint8_t *out, size_t outLength,
                                      size_t *copied);

/* The power state machine's table. */
typedef enum DwlPowerState {
  PowerIdle,
  SysUpForwarded,
  SysUpDeviceRequested,
  SysDownDeviceRequested,
  SysDownForwarded,
  DevUpForwarded,
  DevDownForwarded,
  DevQueryUpForwarded,
  DevQueryDownForwarded,
  DevTriage,
  PowerDone,
  DwlPowerStateCount
} DwlPowerState;

typedef enum DwlPowerEvent {
  EVENT_NEW_IRP,
  EVENT_MAIN_IRP_DONE,
  EVENT_DEVICE_IRP_DONE,
  DwlPowerEventCount
} DwlPowerEvent;

typedef enum DwlPowerAction {
  ActNone,
  ActTriageIrp,
  ActTriageDeviceIrp,
  ActForwardMainIrp,
  ActSysUpDone,
  ActSysDownDone,
  ActSelectDeviceState,
  ActRequestDeviceIrp,
  ActCompleteMainIrp,
  ActDestroyContext,
  ActDeviceForSysUpDone,
  ActDeviceForSysDownDone,
  ActDevUpDone,
  ActForwardDeviceDown,
  ActDevQueryDownDone
} DwlPowerAction;

/* The action for (state, event); ActNone where the table holds none or the
 * values are out of range. */
DwlPowerAction DwlPowerTable(int state, int event);

/* The device power state (1 = D0 .. 4 = D3) to ask for when the system
 * goes to `systemState` (1 = working .. 6 = off). */
int DwlSelectDeviceState(int systemState);

#ifdef __cplusplus
}
#endif

#endif
