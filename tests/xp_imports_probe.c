/* An image that imports a function Windows XP lacks (SRW locks came with
   Windows Vista): the import check must refuse it and name the function. */
#include <windows.h>

__declspec(dllimport) void WINAPI InitializeSRWLock(void* lock);

int main(void) {
  void* lock = 0;
  InitializeSRWLock(&lock);
  return lock != 0;
}
