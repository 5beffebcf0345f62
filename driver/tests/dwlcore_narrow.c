/* The driver's kernel-free logic as the 32-bit image builds it, for the
 * 64-bit test programs: there size_t is 32 bits wide, so that a count
 * times an entry size can wrap. The same source is compiled here with
 * 32-bit sizes, its functions under names of their own (Narrow...). */
#include <stddef.h>
#include <stdint.h>

#define size_t uint32_t
#define DwlConfigHeaderOk NarrowConfigHeaderOk
#define DwlConfigDescriptorOk NarrowConfigDescriptorOk
#define DwlDeviceDescriptorOk NarrowDeviceDescriptorOk
#define DwlStringDescriptorChars NarrowStringDescriptorChars
#define DwlFirstLanguageId NarrowFirstLanguageId
#define DwlPlayerInterfaceOk NarrowPlayerInterfaceOk
#define DwlFormatDeviceName NarrowFormatDeviceName
#define DwlFindExport NarrowFindExport
#define DwlVendorRequestFor NarrowVendorRequestFor
#define DwlCopyConfigDescriptor NarrowCopyConfigDescriptor
#define DwlPowerTable NarrowPowerTable
#define DwlSelectDeviceState NarrowSelectDeviceState

#include "../dwlcore.c"
