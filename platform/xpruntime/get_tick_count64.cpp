#include "get_tick_count64.h"

#include <atomic>

#include "tick_extender.h"

namespace xpruntime {
namespace {

TickExtender g_extender;
std::atomic<DWORD(WINAPI*)()> g_emulatedSource{&GetTickCount};
std::atomic<TickCount64Function> g_chosen{nullptr};

uint32_t ReadEmulatedSource(void*) { return g_emulatedSource.load(std::memory_order_acquire)(); }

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
  if (tickCount) {
    g_emulatedSource.store(tickCount, std::memory_order_release);
    g_chosen.store(&EmulatedTickCount64, std::memory_order_release);
  } else {
    g_emulatedSource.store(&GetTickCount, std::memory_order_release);
    g_chosen.store(nullptr, std::memory_order_release);
  }
}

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
