// Descriptor checks under libFuzzer: whatever a device returns, the checks
// read inside the returned bytes only, and a configuration they accept can
// be parsed as the start parses it (USBD's walk, which trusts every
// bLength: the first interface, then the next two endpoint descriptors
// after it) without a read outside it.
#include "dwlcore.h"

#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// USBD's search for the next descriptor of `type` from offset `from`, with
// every step it takes held to the buffer; -1 when there is none.
long Find(const uint8_t *p, size_t size, size_t from, uint8_t type) {
  size_t at = from;
  while (at < size) {
    Check(size - at >= 2 && p[at] >= 2 && p[at] <= size - at);
    if (p[at + 1] == type) return (long)at;
    at += p[at];
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for ASan
  const uint8_t *p = copy.data();
  uint16_t total = 0;
  if (DwlConfigHeaderOk(p, size, &total) && DwlConfigDescriptorOk(p, size, total)) {
    long iface = Find(p, size, 0, DWL_DESC_INTERFACE);
    if (iface >= 0) {
      Check(p[iface] >= DWL_INTERFACE_DESC_LEN);
      long first = Find(p, size, (size_t)iface, DWL_DESC_ENDPOINT);
      long second = first >= 0 ? Find(p, size, (size_t)first + p[first], DWL_DESC_ENDPOINT) : -1;
      for (long ep : {first, second})
        if (ep >= 0) Check(p[ep] >= DWL_ENDPOINT_DESC_LEN);
      DwlPlayerInterfaceOk(p + iface, first >= 0 ? p + first : nullptr,
                           second >= 0 ? p + second : nullptr);
    }
  }
  DwlStringDescriptorChars(p, size);
  DwlFirstLanguageId(p, size);
  DwlDeviceDescriptorOk(p, size);
  return 0;
}
