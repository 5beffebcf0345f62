/* Dwellin: the kernel service that the x86_64 headers expand inline into a
 * privileged instruction (reading the IRQL). The driver calls it through
 * this name, so that a user-mode test kernel can stand in for it; in the
 * driver it is the kernel's own. */
#ifndef DWELLIN_KSEAM_H
#define DWELLIN_KSEAM_H

#ifdef DWELLIN_TEST_KERNEL
KIRQL NTAPI DwlGetCurrentIrql(VOID);
#else
static inline KIRQL DwlGetCurrentIrql(VOID) { return KeGetCurrentIrql(); }
#endif

#endif
