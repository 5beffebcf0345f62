// Descriptor checks under libFuzzer: whatever a device returns, the checks
// read inside the returned bytes only, and a chain they accept can be
// walked to its end.
#include "dwlcore.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for ASan
  const uint8_t *p = copy.data();
  uint16_t total = 0;
  if (DwlConfigHeaderOk(p, size, &total) && DwlConfigDescriptorOk(p, size, total)) {
    size_t walked = 0;
    long at = 0;
    while ((size_t)at < size) {
      walked += p[at];
      at += p[at];
    }
    if (walked != size) std::abort();
    long iface = DwlFindDescriptor(p, size, 0, DWL_DESC_INTERFACE);
    if (iface >= 0) {
      long first = DwlFindDescriptor(p, size, iface, DWL_DESC_ENDPOINT);
      long second = first >= 0 ? DwlFindDescriptor(p, size, first + p[first], DWL_DESC_ENDPOINT) : -1;
      DwlPlayerInterfaceOk(p + iface, first >= 0 ? p + first : nullptr,
                           second >= 0 ? p + second : nullptr);
    }
  }
  DwlStringDescriptorChars(p, size);
  DwlFirstLanguageId(p, size);
  DwlDeviceDescriptorOk(p, size);
  return 0;
}
