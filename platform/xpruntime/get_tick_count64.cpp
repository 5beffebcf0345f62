#include "get_tick_count64.h"

#include <atomic>

#include "tick_extender.h"

namespace xpruntime {
namespace {

// All constant-initialized: the runtime may wait with a time-out before
// any of this image's own initialisation has run.
TickExtender g_extender;
std::atomic<DWORD(WINAPI*)()> g_emulatedSource{nullptr};  // null: GetTickCount
std::atomic<TickCount64Function> g_chosen{nullptr};

uint32_t ReadEmulatedSource(void*) {
  DWORD(WINAPI * source)() = g_emulatedSource.load(std::memory_order_acquire);
  return source ? source() : GetTickCount();
}

ULONGLONG WINAPI EmulatedTickCount64() { return g_extender.Now(&ReadEmulatedSource, nullptr); }

// Resolved once; a second thread racing the first resolves the same answer.
TickCount64Function Chosen() {
  TickCount64Function f = g_chosen.load(std::memory_order_acquire);
  if (f) return f;
  f = reinterpret_cast<TickCount64Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  if (!f) f = &EmulatedTickCount64;
  g_chosen.store(f, std::memory_order_release);
  return f;
}

}  // namespace

ULONGLONG WINAPI GetTickCount64Replacement() { return Chosen()(); }

void UseEmulationForTesting(DWORD(WINAPI* tickCount)()) {
  g_extender.Reset();
  g_emulatedSource.store(tickCount, std::memory_order_release);
  g_chosen.store(tickCount ? &EmulatedTickCount64 : nullptr, std::memory_order_release);
}

TickCount64Function ChosenForTesting() { return Chosen(); }

}  // namespace xpruntime

// The import slot that callers declared with dllimport read the function's
// address from, under the name the linker would otherwise take from
// kernel32's import library. An object file's own definition comes first,
// so no image imports GetTickCount64 by name.
#if defined(__i386__)
#define BRINDLE_IMPORT_SLOT "__imp__GetTickCount64@0"
#else
#define BRINDLE_IMPORT_SLOT "__imp_GetTickCount64"
#endif
extern "C" {
xpruntime::TickCount64Function brindle_GetTickCount64_slot __asm__(BRINDLE_IMPORT_SLOT) =
    &xpruntime::GetTickCount64Replacement;
}
