// The control codes' buffers under libFuzzer. An input is a control code
// (4 bytes), the length of the caller's output buffer (2 bytes) and the
// configuration descriptor as the device returned it (the rest). The
// descriptor is kept only when it passes the checks that the start makes,
// as the driver keeps it; the configuration-descriptor code then copies all
// of it inside the caller's buffer or nothing at all, whatever the lengths.
// Every code names one vendor request or none, as the table says.
#include "dwlcore.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  uint32_t code = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                  (uint32_t)data[3] << 24;
  size_t outLength = DwlGet16(data + 4);
  const uint8_t *returned = data + 6;
  size_t got = size - 6;

  DwlVendorRequest vendor;
  bool isVendor = DwlVendorRequestFor(code, &vendor) != 0;
  Check(isVendor == (code >= DWL_IOCTL_VENDOR_0A && code <= DWL_IOCTL_VENDOR_0A_ALL && code % 4 == 0));
  if (isVendor) Check(vendor.request >= 0x0A && vendor.request <= 0x0D);

  // The descriptor as the driver keeps it: a block of exactly its length,
  // so that the sanitizers see any read past it.
  std::unique_ptr<uint8_t[]> kept;
  uint16_t total = 0;
  if (DwlConfigHeaderOk(returned, got, &total) && DwlConfigDescriptorOk(returned, got, total)) {
    kept.reset(new uint8_t[total]);
    std::memcpy(kept.get(), returned, total);
  }

  // The caller's buffer, exactly as long as it said, marked.
  std::unique_ptr<uint8_t[]> out(new uint8_t[outLength]);
  std::memset(out.get(), 0xEE, outLength);
  size_t copied = 99;
  DwlConfigCopy result =
      DwlCopyConfigDescriptor(kept.get(), outLength != 0 ? out.get() : nullptr, outLength, &copied);
  size_t untouchedFrom = 0;
  if (kept == nullptr) {
    Check(result == DwlConfigNotConfigured && copied == 0);
  } else if (outLength < total) {
    Check(result == DwlConfigBufferShort && copied == 0);
  } else {
    Check(result == DwlConfigCopied && copied == total);
    Check(std::memcmp(out.get(), kept.get(), total) == 0);
    untouchedFrom = total;
  }
  for (size_t i = untouchedFrom; i < outLength; ++i) Check(out[i] == 0xEE);
  return 0;
}
