// Libraries that the components load at run time: from the program's own
// folder only (never from the search path), their names bound into a table
// of function pointers, freed when the program ends.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The folder of the running program, with its trailing backslash.
std::wstring ProgramFolder();

// Loads `fileName` from the program's folder without the system's error box.
HMODULE LoadProgramLibrary(const wchar_t* fileName);

// Binds `count` names in order into `table` (one pointer per name); false
// when any is missing.
bool BindLibraryNames(HMODULE module, const char* const* names, size_t count, void* table);

// One loaded library and its table.
template <typename Table>
struct TLibraryBinding {
  HMODULE module = nullptr;
  Table fn{};
  ~TLibraryBinding() {
    if (module) FreeLibrary(module);  // at the end of the program
  }
};
