// A stand-in decoder library for the binding's tests: all 24 names, a
// chosen version, or one name left out (STUB_OMIT_ID3).
#include <cstdint>

#ifndef STUB_VERSION
// Built with no other value, the exported version function reports 16; the binding's tests build
// it again with STUB_VERSION set to try other versions.
#define STUB_VERSION 16
#endif

// Every export keeps its plain C name and uses __stdcall, so a binding can look each one up by
// name in the built library.
#define STUB extern "C" __declspec(dllexport)

STUB int32_t __stdcall mpeg_Version() { return STUB_VERSION; }
// Writes 0 through error when it is given and returns the address of one static int, so every call
// hands back the same non-null handle.
STUB void* __stdcall mpeg_Init(int32_t* error, void*, void*) {
  if (error) *error = 0;
  static int handle;
  return &handle;
}
// Clears the caller's handle variable when one is passed, and returns 0 either way.
STUB int32_t __stdcall mpeg_Done(void** h) {
  if (h) *h = nullptr;
  return 0;
}
STUB int32_t __stdcall mpeg_Clear(void*) { return 0; }
STUB int32_t __stdcall mpeg_SetTrailingHeader(void*, int32_t) { return 0; }
// Returns -4 whatever name is passed, so opening a file through this library can never get past
// setting its name.
STUB int32_t __stdcall mpeg_SetFileName(void*, const char*) { return -4; }
// Hands back an empty name when the buffer has room for at least one byte, and writes nothing when
// n is 0 or negative.
STUB int32_t __stdcall mpeg_GetFileName(void*, char* b, int32_t n) {
  if (b && n > 0) b[0] = 0;
  return 0;
}
STUB int32_t __stdcall mpeg_GetEmpty(void*) { return 1; }
// Returns -2 without touching the info record it is given.
STUB int32_t __stdcall mpeg_GetFileInfo(void*, void*) { return -2; }
STUB int32_t __stdcall mpeg_SetChannelMode(void*, int32_t) { return 0; }
// Reports channel mode 2 whenever an output byte is passed.
STUB int32_t __stdcall mpeg_GetChannelMode(void*, uint8_t* m) {
  if (m) *m = 2;
  return 0;
}
STUB int32_t __stdcall mpeg_SetPosition(void*, int32_t) { return 0; }
STUB int32_t __stdcall mpeg_GetPosition(void*) { return 0; }
// Returns -7 on every call, so no file is ever opened.
STUB int32_t __stdcall mpeg_OpenFile(void*) { return -7; }
STUB int32_t __stdcall mpeg_CloseFile(void*) { return 0; }
STUB int32_t __stdcall mpeg_ResetFile(void*) { return 0; }
STUB int32_t __stdcall mpeg_ReadDataBytes(void*, void*, int32_t) { return 0; }
// Returns 1 on every call, as though decoding had already finished.
STUB int32_t __stdcall mpeg_GetDone(void*) { return 1; }
STUB int32_t __stdcall mpeg_GetErrorText(int32_t, char* b, int32_t n) {
  if (b && n > 0) b[0] = 0;
  return 0;
}
STUB int32_t __stdcall mpeg_SetFileOffset(void*, int32_t, int32_t) { return 0; }
STUB int32_t __stdcall mpeg_SetExactPosition(void*, int32_t) { return 0; }
STUB int32_t __stdcall mpeg_ScanFile(void*, int32_t, void*, void*) { return 0; }
STUB int32_t __stdcall mpeg_SetDecodeCallback(void*, void*, void*) { return 0; }
#ifndef STUB_OMIT_ID3
// This export is left out of the build when STUB_OMIT_ID3 is defined, which lets the tests check
// the case where one name is missing.
STUB int32_t __stdcall mpeg_ReadID3Tag(void*, void*) { return 0; }
#endif
