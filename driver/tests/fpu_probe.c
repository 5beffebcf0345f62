/* One instruction of each kind of floating-point and SIMD state, for the
 * check that the driver image's instruction scan still recognises them.
 * Compiled on its own and never linked into anything. */
void ProbeX87(void) { __asm__ volatile("fld1\n\tfstp %st(0)"); }
void ProbeMmx(void) { __asm__ volatile("pxor %mm0, %mm0\n\temms"); }
unsigned ProbeSse(void) {
  unsigned csr;
  __asm__ volatile("xorps %%xmm0, %%xmm0\n\tstmxcsr %0" : "=m"(csr));
  return csr;
}
