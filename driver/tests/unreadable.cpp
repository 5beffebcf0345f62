// Memory that the driver must not read: one page of this program, made a
// guard page. The first read of it raises a guard-page exception, which the
// handler here notes; the read then goes on (the guard is gone), and the
// kernel reports the fault when it asks.
#include <windows.h>

#include <cstdint>

namespace kt {
namespace {

void *gPage;
SIZE_T gPageSize;
bool gRead;

LONG CALLBACK OnGuardPage(EXCEPTION_POINTERS *info) {
  const EXCEPTION_RECORD *r = info->ExceptionRecord;
  if (r->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || gPage == nullptr || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  if ((uintptr_t)r->ExceptionInformation[1] - (uintptr_t)gPage >= gPageSize)
    return EXCEPTION_CONTINUE_SEARCH;
  gRead = true;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// A zero-filled page that nothing has read yet.
void *UnreadablePage() {
  if (gPage == nullptr) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    gPageSize = system.dwPageSize;
    gPage = VirtualAlloc(nullptr, gPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    AddVectoredExceptionHandler(1, OnGuardPage);
  }
  DWORD old;
  VirtualProtect(gPage, gPageSize, PAGE_READWRITE, &old);
  ZeroMemory(gPage, gPageSize);
  VirtualProtect(gPage, gPageSize, PAGE_READWRITE | PAGE_GUARD, &old);
  gRead = false;
  return gPage;
}

// Whether anything read (or wrote) the page since UnreadablePage.
bool UnreadablePageRead() {
  return gRead;
}

}  // namespace kt
