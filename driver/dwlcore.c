/* Dwellin: descriptor checks, control-code and power tables, and the export
 * table of a loaded image. */
#include "dwlcore.h"

int DwlConfigHeaderOk(const uint8_t *buf, size_t got, uint16_t *totalLength) {
  if (buf == NULL || got < DWL_CONFIG_DESC_LEN) return 0;
  if (buf[0] < DWL_CONFIG_DESC_LEN || buf[1] != DWL_DESC_CONFIGURATION) return 0;
  uint16_t total = DwlGet16(buf + 2);
  if (total < buf[0]) return 0;
  if (totalLength) *totalLength = total;
  return 1;
}

int DwlConfigDescriptorOk(const uint8_t *buf, size_t got, uint16_t total) {
  if (got != total) return 0;
  uint16_t header;
  if (!DwlConfigHeaderOk(buf, got, &header) || header != total) return 0;
  size_t at = 0;
  while (at < got) {
    if (got - at < 2) return 0;
    uint8_t len = buf[at];
    if (len < 2 || len > got - at) return 0;
    uint8_t type = buf[at + 1];
    if (type == DWL_DESC_INTERFACE && len < DWL_INTERFACE_DESC_LEN) return 0;
    if (type == DWL_DESC_ENDPOINT && len < DWL_ENDPOINT_DESC_LEN) return 0;
    at += len;
  }
  return 1;
}

int DwlDeviceDescriptorOk(const uint8_t *buf, size_t got) {
  return buf != NULL && got >= DWL_DEVICE_DESC_LEN && buf[0] >= DWL_DEVICE_DESC_LEN &&
         buf[1] == DWL_DESC_DEVICE;
}

int DwlStringDescriptorChars(const uint8_t *buf, size_t got) {
  if (buf == NULL || got < 2) return -1;
  uint8_t len = buf[0];
  if (len < 2 || len > got || buf[1] != DWL_DESC_STRING) return -1;
  return (len - 2) / 2;
}

uint16_t DwlFirstLanguageId(const uint8_t *buf, size_t got) {
  if (DwlStringDescriptorChars(buf, got) < 1) return 0;
  return DwlGet16(buf + 2);
}

static int EndpointOk(const uint8_t *ep, uint8_t address) {
  return ep != NULL && ep[0] >= DWL_ENDPOINT_DESC_LEN && ep[1] == DWL_DESC_ENDPOINT &&
         ep[2] == address && ep[3] == 2 && DwlGet16(ep + 4) == DWL_BULK_PACKET;
}

int DwlPlayerInterfaceOk(const uint8_t *interfaceDesc, const uint8_t *firstEndpoint,
                         const uint8_t *secondEndpoint) {
  return interfaceDesc != NULL && interfaceDesc[4] == 2 &&
         EndpointOk(firstEndpoint, DWL_BULK_OUT_ENDPOINT) &&
         EndpointOk(secondEndpoint, DWL_BULK_IN_ENDPOINT);
}

size_t DwlFormatDeviceName(uint16_t *out, size_t capacity, int32_t number) {
  static const char prefix[] = "\\DosDevices\\Dwellin";
  char digits[12];
  size_t nd = 0;
  uint32_t v = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
  do {
    digits[nd++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (number < 0) digits[nd++] = '-';
  size_t need = sizeof prefix - 1 + nd;
  if (out == NULL || capacity < need + 1) return 0;
  size_t n = 0;
  for (const char *p = prefix; *p; ++p) out[n++] = (uint16_t)*p;
  while (nd > 0) out[n++] = (uint16_t)digits[--nd];
  out[n] = 0;
  return n;
}

static uint32_t Get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Whether [rva, rva + length) lies in an image of `size` bytes. */
static int Inside(size_t size, uint32_t rva, size_t length) {
  return rva <= size && length <= size - rva;
}

/* Whether a table of `count` entries of `entrySize` bytes at `rva` lies in
 * an image of `size` bytes. The count is held against what the rest of the
 * image can hold: the table's length in bytes, a product, wraps where
 * size_t is 32 bits wide (the 32-bit image) for counts the export directory
 * can state. */
static int TableInside(size_t size, uint32_t rva, uint32_t count, size_t entrySize) {
  return rva <= size && count <= (size - rva) / entrySize;
}

/* Whether the NUL-terminated name at `rva` is `name`, ending in the image. */
static int NameIs(const uint8_t *image, size_t size, uint32_t rva, const char *name) {
  for (size_t i = 0;; ++i) {
    if (!Inside(size, rva, i + 1)) return 0;
    if (image[rva + i] != (uint8_t)name[i]) return 0;
    if (name[i] == 0) return 1;
  }
}

uint32_t DwlFindExport(const uint8_t *image, size_t size, const char *name) {
  /* DOS header, then the NT headers at e_lfanew: signature, file header
   * (20 bytes), optional header with its data directories. */
  if (image == NULL || name == NULL || size < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  uint32_t nt = Get32(image + 0x3C);
  if (!Inside(size, nt, 24 + 2)) return 0;
  if (Get32(image + nt) != 0x00004550) return 0; /* "PE\0\0" */
  uint32_t opt = nt + 24;
  uint16_t magic = DwlGet16(image + opt);
  uint32_t dirs = magic == 0x10B ? opt + 96 : magic == 0x20B ? opt + 112 : 0;
  if (dirs == 0 || !Inside(size, dirs - 4, 4 + 8) || Get32(image + dirs - 4) < 1) return 0;
  uint32_t dir = Get32(image + dirs), dirSize = Get32(image + dirs + 4);
  if (!Inside(size, dir, 40) || dirSize < 40 || !Inside(size, dir, dirSize)) return 0;

  /* The export directory: counts at 0x14 and 0x18, the tables' addresses
   * at 0x1C (functions), 0x20 (names), 0x24 (ordinals of the names). */
  const uint8_t *ed = image + dir;
  uint32_t functions = Get32(ed + 0x14), names = Get32(ed + 0x18);
  uint32_t addresses = Get32(ed + 0x1C), nameTable = Get32(ed + 0x20), ordinals = Get32(ed + 0x24);
  if (!TableInside(size, addresses, functions, 4) || !TableInside(size, nameTable, names, 4) ||
      !TableInside(size, ordinals, names, 2))
    return 0;
  for (uint32_t i = 0; i < names; ++i) {
    if (!NameIs(image, size, Get32(image + nameTable + 4 * i), name)) continue;
    uint16_t index = DwlGet16(image + ordinals + 2 * i);
    if (index >= functions) return 0;
    uint32_t rva = Get32(image + addresses + 4 * index);
    /* An address inside the export directory is a forwarder's text. */
    if (rva >= dir && rva - dir < dirSize) return 0;
    return rva < size ? rva : 0;
  }
  return 0;
}

int DwlVendorRequestFor(uint32_t code, DwlVendorRequest *out) {
  static const struct {
    uint32_t code;
    DwlVendorRequest req;
  } table[] = {
      {DWL_IOCTL_VENDOR_0A, {0x0A, 0x0040, 0x0000}},
      {DWL_IOCTL_VENDOR_0C, {0x0C, 0x0000, 0x0000}},
      {DWL_IOCTL_VENDOR_0B, {0x0B, 0x0000, 0x0000}},
      {DWL_IOCTL_VENDOR_0D, {0x0D, 0x0400, 0x0000}},
      {DWL_IOCTL_VENDOR_0A_ALL, {0x0A, 0x0000, 0xFFFF}},
  };
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    if (table[i].code == code) {
      if (out) *out = table[i].req;
      return 1;
    }
  }
  return 0;
}

DwlConfigCopy DwlCopyConfigDescriptor(const uint8_t *desc, uint8_t *out, size_t outLength,
                                      size_t *copied) {
  *copied = 0;
  if (desc == NULL) return DwlConfigNotConfigured;
  uint16_t total = DwlGet16(desc + 2);
  if (out == NULL || outLength < total) return DwlConfigBufferShort;
  for (size_t i = 0; i < total; ++i) out[i] = desc[i];
  *copied = total;
  return DwlConfigCopied;
}

DwlPowerAction DwlPowerTable(int state, int event) {
  static const unsigned char table[DwlPowerStateCount][DwlPowerEventCount] = {
      [PowerIdle] = {ActTriageIrp, ActNone, ActNone},
      [SysUpForwarded] = {ActNone, ActSysUpDone, ActNone},
      [SysUpDeviceRequested] = {ActNone, ActNone, ActDeviceForSysUpDone},
      [SysDownDeviceRequested] = {ActNone, ActNone, ActDeviceForSysDownDone},
      [SysDownForwarded] = {ActNone, ActSysDownDone, ActNone},
      [DevUpForwarded] = {ActNone, ActDevUpDone, ActNone},
      [DevDownForwarded] = {ActNone, ActCompleteMainIrp, ActNone},
      [DevQueryUpForwarded] = {ActNone, ActCompleteMainIrp, ActNone},
      [DevQueryDownForwarded] = {ActNone, ActDevQueryDownDone, ActNone},
      [DevTriage] = {ActNone, ActNone, ActNone},
      [PowerDone] = {ActNone, ActNone, ActNone},
  };
  if (state < 0 || state >= DwlPowerStateCount || event < 0 || event >= DwlPowerEventCount)
    return ActNone;
  return (DwlPowerAction)table[state][event];
}

int DwlSelectDeviceState(int systemState) {
  /* Waking to the working state always asks for D0. Going to sleep asks for
   * the capabilities' entry for that state when it is D3 or deeper; D3 is
   * the deepest device state there is, so that is always D3 (an entry past
   * it would be no device state at all). */
  return systemState == 1 ? 1 : 4;
}
