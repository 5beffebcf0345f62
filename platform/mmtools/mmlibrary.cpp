#include "mmtools/mmlibrary.h"

#include <cstring>
#include <iterator>
#include <vector>

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  if (n == 0 || n >= std::size(path)) return L"";
  std::wstring s(path, n);
  size_t slash = s.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : s.substr(0, slash + 1);
}

HMODULE LoadProgramLibrary(const wchar_t* fileName) {
  UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW((ProgramFolder() + fileName).c_str());
  SetErrorMode(oldMode);
  return module;
}

bool BindLibraryNames(HMODULE module, const char* const* names, size_t count, void* table) {
  std::vector<void*> entries(count);
  bool complete = true;
  for (size_t i = 0; i < count; ++i) {
    entries[i] = reinterpret_cast<void*>(GetProcAddress(module, names[i]));
    complete = complete && entries[i] != nullptr;
  }
  std::memcpy(table, entries.data(), count * sizeof(void*));
  return complete;
}
